/*
 * Fetches a web address into memory and blocks its caller by running a local event loop until the
 * reply finishes. The address is checked first, then lambdas on the reply and an idle timer
 * collect chunks and set a flag when they abort. Once the loop ends the flags are read before the
 * reply's own error, and the caller's buffer is filled only on success.
 */
#include "platform/LRHttp.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace lr::platform {

namespace {

constexpr int kMaxRedirects = 5;

// The prefix must be given in lower case, since only the characters of s are folded.
bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

QNetworkProxy MakeProxy(const THttpOptions& o)
{
    if (o.ProxyAddress.empty()) return QNetworkProxy(QNetworkProxy::NoProxy);
    QString addr = QString::fromStdString(o.ProxyAddress);
    quint16 port = 8080;
    const int colon = addr.lastIndexOf(':');
    if (colon > 0) {
        bool ok = false;
        const uint p = addr.mid(colon + 1).toUInt(&ok);
        // A missing, zero or out-of-range port keeps 8080, yet the text after the last colon is
        // still cut off: "proxy:99999" becomes host "proxy", port 8080.
        if (ok && p > 0 && p < 65536) port = quint16(p);
        addr = addr.left(colon);
    }
    return QNetworkProxy(QNetworkProxy::HttpProxy, addr, port, QString::fromStdString(o.ProxyUser),
                         QString::fromStdString(o.ProxyPassword));
}

}  // namespace

bool IsHttpUrl(const std::string& url)
{
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

bool HttpFetch(const std::string& url, const THttpOptions& options, std::vector<uint8_t>& data,
               std::string& error, const THttpProgress& progress)
{
    data.clear();
    if (!IsHttpUrl(url)) { error = "only http and https addresses can be fetched"; return false; }
    if (!QCoreApplication::instance()) { error = "no application object for network access"; return false; }
    const QUrl qurl(QString::fromStdString(url), QUrl::StrictMode);
    if (!qurl.isValid() || qurl.host().isEmpty()) { error = "invalid address"; return false; }

    QNetworkAccessManager manager;
    manager.setProxy(MakeProxy(options));
    QNetworkRequest request(qurl);
    // Redirects may go from http to https but not back.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    bool timedOut = false, tooLarge = false, aborted = false;
    QByteArray body;
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] { timedOut = true; reply->abort(); });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        // Each arriving chunk restarts the timer, so the limit is on silence and not on the whole
        // download.
        idle.start(options.TimeoutMs);
        const QByteArray chunk = reply->readAll();
        // Tested before appending, so body never outgrows the limit: with MaxSize 100, 80 bytes
        // held and 30 arriving, it aborts at 80.
        if (int64_t(body.size()) + chunk.size() > options.MaxSize) {
            tooLarge = true;
            reply->abort();
            return;
        }
        body.append(chunk);
        const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
        const int64_t total = len.isValid() ? len.toLongLong() : -1;
        // A declared length over the limit ends the transfer at the first chunk.
        if (total > options.MaxSize) { tooLarge = true; reply->abort(); return; }
        if (progress && !progress(int64_t(body.size()), total)) { aborted = true; reply->abort(); }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    idle.start(std::max(1, options.TimeoutMs));
    // A reply that had already finished would send no further signal to quit the loop.
    if (!reply->isFinished()) loop.exec();

    // An abort also leaves an error in the reply, so the flags come first to report the real
    // cause.
    if (tooLarge) { error = "download larger than the allowed size"; return false; }
    if (timedOut) { error = "download timed out"; return false; }
    if (aborted) { error = "download aborted"; return false; }
    if (reply->error() != QNetworkReply::NoError) {
        // The reply's own text may quote the address; give the kind only, without credentials.
        error = "network error " + std::to_string(int(reply->error()));
        return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) { error = "HTTP status " + std::to_string(status); return false; }
    // Picks up bytes not yet read when the reply finished, hence the second size check.
    body.append(reply->readAll());
    if (int64_t(body.size()) > options.MaxSize) { error = "download larger than the allowed size"; return false; }
    data.assign(body.begin(), body.end());
    return true;
}

}  // namespace lr::platform
