#include "app/qor_app/Utility/UiHandoff.h"

#include <deque>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace lumora::app {

namespace {

std::mutex g_mailboxMutex;
std::deque<std::function<void()>> g_mailbox;

// Lives on the UI thread; each posted event drains the mailbox. The event is
// allocated before the mailbox is released and freed by Qt after event()
// took the mailbox lock, so the sanitizer sees the hand-over.
class MailboxReceiver final : public QObject {
public:
    bool event(QEvent*) override
    {
        std::deque<std::function<void()>> ready;
        {
            std::lock_guard lock(g_mailboxMutex);
            ready.swap(g_mailbox);
        }
        for (auto& task : ready)
            task();
        return true;
    }
};

MailboxReceiver* g_receiver = nullptr;  // made on the UI thread, under the mailbox lock

} // namespace

void PrepareUiHandoff()
{
    std::lock_guard lock(g_mailboxMutex);
    if (!g_receiver)
        g_receiver = new MailboxReceiver;  // kept for the life of the process
}

void RunOnUiThread(std::function<void()> task)
{
    auto* wake = new QEvent(QEvent::User);
    MailboxReceiver* receiver = nullptr;
    {
        std::lock_guard lock(g_mailboxMutex);
        g_mailbox.push_back(std::move(task));
        receiver = g_receiver;
    }
    QCoreApplication::postEvent(receiver, wake);
}

void ResumeOnUiThread(std::coroutine_handle<> handle)
{
    RunOnUiThread([handle] { handle.resume(); });
}

} // namespace lumora::app
