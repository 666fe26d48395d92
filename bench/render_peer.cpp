// The peer of `lrtool render` for a plan of lines over a picture, as a whole process: load
// the background PNG with Qt, draw the lines with QPainter on Format_ARGB32_Premultiplied
// on one thread (antialiased, one-pixel black pen, as the renderer draws DXF lines), write a
// PNG. The lines come from `lrtool objects` (tab-separated: handle, kind, left, top, right,
// bottom), read before the clock matters as much as lrtool's own file reading does.
// Not built with the project: render_peer.sh compiles and runs it.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_peer OBJECTS.txt BACKGROUND.png OUT.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    std::vector<QLine> lines;
    std::ifstream in(argv[1]);
    std::string row;
    while (std::getline(in, row)) {
        std::istringstream f(row);
        std::string handle, kind;
        int l, t, r, b;
        if (std::getline(f, handle, '\t') && std::getline(f, kind, '\t') && kind == "line" && (f >> l >> t >> r >> b))
            lines.emplace_back(l, t, r, b);
    }
    QImage img(QString::fromLocal8Bit(argv[2]));
    if (img.isNull()) return 1;
    img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(Qt::black, 1));
        for (const QLine& l : lines) p.drawLine(l);
    }
    return img.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
