#include "platform/LRThreadPost.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace lr::platform {

TLRThreadPoster::TLRThreadPoster() : context_(std::make_unique<QObject>()) {}

// Deleting the context object removes the calls still queued for it.
TLRThreadPoster::~TLRThreadPoster() = default;

void TLRThreadPoster::Post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(context_.get(), [f = std::move(fn)] { f(); }, Qt::QueuedConnection);
}

bool TLRThreadPoster::OnOwnerThread() const
{
    return QThread::currentThread() == context_->thread();
}

}  // namespace lr::platform
