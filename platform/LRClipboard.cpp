/*
 * Places data blocks on the system clipboard and reads blocks, pictures and text back through Qt.
 * Reading and writing both start from one lookup that gives null without a GUI application, and
 * the callers turn that null into false or an empty value.
 */
#include "platform/LRClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace lr::platform {

namespace {

// The cast tests the object's type, so a plain QCoreApplication gives null just as no application
// does.
QClipboard* Board()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

const QMimeData* Data()
{
    QClipboard* c = Board();
    return c ? c->mimeData() : nullptr;
}

}  // namespace

bool SetClipboardBlocks(std::vector<TClipboardBlock> blocks, const std::string& utf8Text)
{
    QClipboard* c = Board();
    if (!c) return false;
    auto* mime = new QMimeData;
    for (TClipboardBlock& b : blocks)
        mime->setData(QString::fromStdString(b.MimeType),
                      QByteArray(reinterpret_cast<const char*>(b.Data.data()), qsizetype(b.Data.size())));
    // Set after the blocks, so this text replaces a text/plain block given among them.
    if (!utf8Text.empty()) mime->setText(QString::fromStdString(utf8Text));
    c->setMimeData(mime);  // the clipboard takes ownership
    return true;
}

bool ClipboardHasFormat(const char* mimeType)
{
    const QMimeData* d = Data();
    return d && d->hasFormat(QString::fromLatin1(mimeType));
}

std::vector<uint8_t> ClipboardBlock(const char* mimeType)
{
    const QMimeData* d = Data();
    if (!d) return {};
    const QByteArray a = d->data(QString::fromLatin1(mimeType));
    // Copied out because the mime data belongs to the clipboard and may go away when its contents
    // change.
    return std::vector<uint8_t>(a.begin(), a.end());
}

QImage ClipboardImage()
{
    const QMimeData* d = Data();
    if (!d || !d->hasImage()) return QImage();
    return qvariant_cast<QImage>(d->imageData());
}

bool ClipboardHasImage()
{
    const QMimeData* d = Data();
    return d && d->hasImage();
}

std::string ClipboardText()
{
    const QMimeData* d = Data();
    return d && d->hasText() ? d->text().toStdString() : std::string();
}

std::vector<std::string> ClipboardFormats()
{
    std::vector<std::string> out;
    if (const QMimeData* d = Data())
        for (const QString& f : d->formats()) out.push_back(f.toStdString());
    return out;
}

}  // namespace lr::platform
