#include "kit/KitGuiThread.h"
#include "kit/KitRelay.h"
#include "kit/KitTimers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
// Lets queued calls and timers run, a bounded number of rounds, until done() holds.
bool PumpUntil(const std::function<bool()>& done)
{
    for (int round = 0; round < 100000 && !done(); ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}
}  // namespace

TEST(GuiThread, SendRunsOnTheGuiThreadWhileTheCallerWaits)
{
    const std::thread::id gui = std::this_thread::get_id();
    // On the GUI thread: at once, in place.
    bool direct = false;
    EXPECT_TRUE(SendToGui([&] { direct = std::this_thread::get_id() == gui; }));
    EXPECT_TRUE(direct);

    std::atomic<bool> finished{false};
    std::vector<int> seen;  // touched only on the GUI thread
    bool ranOnGui = true;
    std::vector<int> seenBySender;
    std::thread sender([&] {
        for (int i = 0; i < 20; ++i)
            SendToGui([&, i] {
                ranOnGui = ranOnGui && std::this_thread::get_id() == gui;
                seen.push_back(i);
            });
        seenBySender = seen;  // every call has run when Send returns
        finished = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
    sender.join();
    EXPECT_TRUE(ranOnGui);
    EXPECT_EQ(seenBySender.size(), 20u);
    EXPECT_EQ(seenBySender.back(), 19);
}

TEST(GuiThread, WaitingForASenderRunsOnlyThatRelaysCalls)
{
    KitRelay progress;
    std::atomic<bool> taskDone{false};
    std::atomic<bool> otherSent{false};
    QStringList lines;
    bool otherRan = false;

    std::thread other([&] {
        otherSent = true;
        SendToGui([&] { otherRan = true; });  // through the global relay
    });
    while (!otherSent)
        std::this_thread::yield();
    std::thread task([&] {
        for (int i = 0; i < 50; ++i)
            progress.Send([&, i] { lines << QStringLiteral("line %1").arg(i); });
        taskDone = true;
        progress.Wake();
    });
    // The GUI thread waits for the task as a dialog's Stop would: no deadlock, every line arrives.
    progress.WaitUntil([&] { return taskDone.load(); });
    task.join();
    EXPECT_EQ(lines.size(), 50);
    EXPECT_EQ(lines.last(), QStringLiteral("line 49"));
    EXPECT_FALSE(otherRan);

    ASSERT_TRUE(PumpUntil([&] { return otherRan; }));
    other.join();
}

TEST(GuiThread, ErrorsReachTheSenderAndAClosedRelayTurnsCallsAway)
{
    KitRelay relay;
    std::atomic<bool> done{false};
    bool threw = false;
    std::thread sender([&] {
        try {
            relay.Send([] { throw std::runtime_error("bad line"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
        done = true;
    });
    relay.WaitUntil([&] { return done.load(); });
    sender.join();
    EXPECT_TRUE(threw);

    // A sender blocked when the relay closes is released with false; later sends are refused.
    std::atomic<int> result{-1};
    std::atomic<bool> started{false};
    std::thread blocked([&] {
        started = true;
        result = relay.Send([] {}) ? 1 : 0;
    });
    while (!started)
        std::this_thread::yield();
    relay.Close();
    blocked.join();
    EXPECT_NE(result.load(), -1);  // returned, whichever way the race went
    EXPECT_FALSE(relay.Send([] {}));
    relay.Open();
    EXPECT_TRUE(relay.Send([] {}));
}

TEST(GuiThread, RelayPostsWithoutWaitingInTheOrderOfAllItsCalls)
{
    KitRelay relay;
    QStringList lines;
    std::thread task([&] {
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(relay.Post([&, i] { lines << QString::number(i); }));
    });
    task.join();  // the GUI thread ran nothing meanwhile
    EXPECT_TRUE(lines.isEmpty());
    // On the GUI thread a post runs what was queued before it first.
    relay.Post([&] { lines << QStringLiteral("gui"); });
    ASSERT_EQ(lines.size(), 51);
    EXPECT_EQ(lines.front(), QStringLiteral("0"));
    EXPECT_EQ(lines[49], QStringLiteral("49"));
    EXPECT_EQ(lines.back(), QStringLiteral("gui"));

    // Posts, a throwing post and sends of one thread arrive in their order.
    lines.clear();
    std::atomic<bool> done{false};
    std::thread mixed([&] {
        relay.Post([&] { lines << QStringLiteral("a"); });
        relay.Post([] { throw std::runtime_error("dropped"); });
        relay.Send([&] { lines << QStringLiteral("b"); });
        relay.Post([&] { lines << QStringLiteral("c"); });
        done = true;
        relay.Wake();
    });
    relay.WaitUntil([&] { return done.load(); });
    mixed.join();
    ASSERT_TRUE(PumpUntil([&] { return lines.size() == 3; }));
    EXPECT_EQ(lines, (QStringList{"a", "b", "c"}));

    // Closing drops what is still queued and turns later posts away.
    std::thread late([&] { relay.Post([&] { lines << QStringLiteral("late"); }); });
    late.join();
    relay.Close();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(lines.size(), 3);
    EXPECT_FALSE(relay.Post([&] { lines << QStringLiteral("closed"); }));
    EXPECT_EQ(lines.size(), 3);
}

TEST(GuiThread, LatestCallTakesThePlaceOfAWaitingLatestCallOnly)
{
    KitRelay relay;
    QStringList lines;
    auto line = [&lines](const char* text) { return [&lines, text] { lines << QString::fromLatin1(text); }; };
    std::thread task([&] {
        relay.Post(line("heading"));
        relay.PostLatest(line("10%"));
        relay.PostLatest(line("20%"));  // takes the place of 10 %
        relay.Post(line("next heading"));
        relay.PostLatest(line("30%"));  // a plain post stands between: queued behind it
    });
    task.join();
    relay.Post(line("gui"));
    EXPECT_EQ(lines, (QStringList{"heading", "20%", "next heading", "30%", "gui"}));

    // A latest call that is running or has run is not replaced: the next one queues anew.
    std::thread again([&] { relay.PostLatest(line("40%")); });
    again.join();
    ASSERT_TRUE(PumpUntil([&] { return lines.size() == 6; }));
    EXPECT_EQ(lines.back(), QStringLiteral("40%"));
}

// A call queued while the relay runs its calls waits for the GUI thread's events that
// came before it: a sender faster than the GUI thread cannot keep those from their turn.
TEST(GuiThread, CallQueuedWhileTheRelayRunsLetsEarlierEventsGoFirst)
{
    KitRelay relay;
    QStringList order;
    std::thread sender([&] {
        relay.Post([&] {
            order << QStringLiteral("first");
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { order << QStringLiteral("other"); }, Qt::QueuedConnection);
            std::thread next([&] { relay.Post([&] { order << QStringLiteral("next"); }); });
            next.join();
        });
    });
    sender.join();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (QStringList{"first", "other", "next"}));
}

// The sender queues its last call and ends between the wait's run of the queue and its
// look at done(): the call still runs before WaitUntil returns, not later for whoever
// comes next.
TEST(GuiThread, WaitUntilRunsWhatWasQueuedBeforeTheWaitEnded)
{
    KitRelay relay;
    QStringList lines;
    std::atomic<bool> ended{false};
    relay.WaitUntil([&] {
        if (!ended) {
            std::thread last([&] {
                relay.Post([&] { lines << QStringLiteral("last"); });
                ended = true;
            });
            last.join();
        }
        return ended.load();
    });
    EXPECT_EQ(lines, QStringList{QStringLiteral("last")});
}

TEST(GuiThread, PostQueuesForLater)
{
    int runs = 0;
    EXPECT_TRUE(PostToGui([&] { ++runs; }));
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(PumpUntil([&] { return runs == 1; }));
    EXPECT_TRUE(IsGuiThread());
}

TEST(Timers, RunByIdAndStopByIdOnly)
{
    std::vector<int> fired;
    KitTimers timers([&](int id) { fired.push_back(id); });
    timers.Start(2, 500);
    timers.Start(3, 5000);
    EXPECT_EQ(timers.Period(2), 500);
    timers.Start(2, 0);  // restarted with the new period
    EXPECT_EQ(timers.Period(2), 0);
    ASSERT_TRUE(PumpUntil([&] { return !fired.empty(); }));
    EXPECT_EQ(fired.front(), 2);

    timers.Stop(2);
    EXPECT_FALSE(timers.IsActive(2));
    EXPECT_EQ(timers.Period(2), -1);
    EXPECT_TRUE(timers.IsActive(3));
    timers.StopAll();
    EXPECT_FALSE(timers.IsActive(3));
    EXPECT_FALSE(timers.IsActive(9));
}
