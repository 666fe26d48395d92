// Runs the lrtool binary and collects its exit code and output.
#pragma once

#include <QProcess>
#include <QStringList>

#include <string>

struct TRun {
    int code = -1;  // -1: did not finish in time, -2: crashed
    std::string out, err;
};

inline TRun Lrtool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(LRTOOL_PATH), args);
    TRun r;
    if (!p.waitForFinished(120000)) return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}
