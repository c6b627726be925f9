#include "app/qor_app/Utility/UiHandoff.h"

#include <deque>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace lumora::app {

namespace {

std::mutex g_mailboxMutex;
std::deque<std::coroutine_handle<>> g_mailbox;

// Lives on the UI thread; each posted event drains the mailbox. The event is
// allocated before the mailbox is released and freed by Qt after event()
// took the mailbox lock, so the sanitizer sees the hand-over.
class MailboxReceiver final : public QObject {
public:
    bool event(QEvent*) override
    {
        std::deque<std::coroutine_handle<>> ready;
        {
            std::lock_guard lock(g_mailboxMutex);
            ready.swap(g_mailbox);
        }
        for (auto handle : ready)
            handle.resume();
        return true;
    }
};

MailboxReceiver* g_receiver = nullptr;  // written on the UI thread only

} // namespace

void PrepareUiHandoff()
{
    if (!g_receiver)
        g_receiver = new MailboxReceiver;  // kept for the life of the process
}

void ResumeOnUiThread(std::coroutine_handle<> handle)
{
    auto* wake = new QEvent(QEvent::User);
    MailboxReceiver* receiver = nullptr;
    {
        std::lock_guard lock(g_mailboxMutex);
        g_mailbox.push_back(handle);
        receiver = g_receiver;
    }
    QCoreApplication::postEvent(receiver, wake);
}

} // namespace lumora::app
