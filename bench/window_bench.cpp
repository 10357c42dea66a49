// window_bench [REPEAT] [THREADS]: what the window adds to a refresh, over the
// live /proc, under the offscreen platform. Prints one line of figures:
//
//   processes  the entries of the table
//   table      one Refresh of the table alone (median of REPEAT)
//   command    the panel's Refresh command, from the click to a filled and
//              laid-out list (median of REPEAT)
//   fill       the list part of it alone: a list box filled with the table's
//              lines and descriptions and laid out (median of REPEAT)
//   rss        this program's resident memory after the last command, in KiB
//   select     selecting this program's own line, once it has THREADS threads
//              (10,000 unless told; 0 skips), to its details shown
//   idle_cpu   CPU time the message loop used in 2 seconds with nothing to do
//
// Times are in milliseconds. Run it with the extra processes already started
// (bench/window.sh does).
#include "ProcessDetails.hpp"
#include "ProcessInfo.hpp"
#include "korvdialog.hpp"
#include "korvelin.h"

#include "Measure.hpp"
#include "os/linux/LinuxProcessSource.hpp"
#include "ui/IApplication.hpp"
#include "ui/ICanvas.hpp"
#include "ui/IFrameWindow.hpp"
#include "ui/IHandler.hpp"
#include "ui/IListBox.hpp"
#include "ui/IPushButton.hpp"
#include "ui/IThread.hpp"
#include "ui/WinServices.hpp"
#include "ui/testing/UiTesting.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace uitest = korv::uitest;

namespace {

using korv::bench::median;
using korv::bench::vmRssKiB;

using korv::bench::Clock;
using korv::bench::msSince;

double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Threads that wait until told to end, on small stacks.
class WaitingThreads {
public:
    explicit WaitingThreads(long n) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 64 * 1024);
        for (long i = 0; i < n; ++i) {
            pthread_t t;
            if (pthread_create(&t, &attr, &WaitingThreads::wait, this) != 0) {
                break;
            }
            threads_.push_back(t);
        }
        pthread_attr_destroy(&attr);
    }
    ~WaitingThreads() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        for (pthread_t t : threads_) {
            pthread_join(t, nullptr);
        }
    }
    long count() const { return static_cast<long>(threads_.size()); }

private:
    static void* wait(void* self) {
        auto* me = static_cast<WaitingThreads*>(self);
        std::unique_lock<std::mutex> lock(me->m_);
        me->cv_.wait(lock, [me] { return me->done_; });
        return nullptr;
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::vector<pthread_t> threads_;
};

// Ends the innermost message loop when timer 1 of its window fires.
struct EndLoopOnTimer : IHandler {
    Boolean dispatchHandlerEvent(IEvent& event) override {
        if (event.eventId() == WM_TIMER) {
            IApplication::current().exitLoop();
            return true;
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    IApplication::current().setArgs(1, argv);
    const int repeat = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const long threads = argc > 2 ? std::atol(argv[2]) : 10000;
    uitest::init();
    uitest::MessageBoxAnswers boxes; // a Refresh failure would show a box
    korv::os::LinuxProcessSource source;
    PI_Info.SetSource(source);

    std::vector<double> table;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        PI_Info.Refresh();
        table.push_back(msSince(t0));
    }

    std::unique_ptr<IFrameWindow> frame(new IFrameWindow(IResourceId(9999)));
    KorvdialogPnl panel(frame.get(), frame.get(), PI_Info);
    frame->setClient(&panel);
    frame->show();
    uitest::processEvents();
    auto& list = dynamic_cast<IListBox&>(*uitest::findChild(panel, LB_PROCESSES));
    std::vector<double> command;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        uitest::click(*uitest::findChild(panel, PB_REFRESH));
        uitest::processEvents();
        command.push_back(msSince(t0));
    }
    const long rss = vmRssKiB();
    const int processes = PI_Info.GetNumber();
    if (list.count() != static_cast<unsigned long>(processes)) {
        std::fprintf(stderr, "window_bench: the list has %lu lines for %d entries\n", list.count(),
                     processes);
        return 1;
    }

    // The list part alone, on a list box of the same size.
    ICanvas canvas(1, IWindow::desktopWindow(), nullptr, IRectangle(0, 0, 560, 480));
    IListBox fillList(2, &canvas, &canvas, IRectangle(10, 230, 540, 440),
                      IListBox::defaultStyle() | IControl::tabStop);
    fillList.setItemDescriber(
        [](unsigned long line) { return ProcLineDescription(PI_Info, static_cast<int>(line)); });
    canvas.show();
    std::vector<double> fill;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        fillList.removeAll();
        for (int i = 0; i < PI_Info.GetNumber(); ++i) {
            fillList.addAsLast(PI_Info.ProcPath(i), PI_Info.ProcIndent(i));
        }
        uitest::processEvents();
        fill.push_back(msSince(t0));
    }
    const uitest::ScrollBarState bar = uitest::horizontalScrollBar(list);

    // Then this program with THREADS threads: the stacks would swell the
    // resident memory above, so they come after it was read.
    std::unique_ptr<WaitingThreads> waiting;
    if (threads > 0) {
        waiting = std::make_unique<WaitingThreads>(threads - 1); // and the main thread
        uitest::click(*uitest::findChild(panel, PB_REFRESH));
        uitest::processEvents();
    }
    double select = 0;
    long ownThreads = 0;
    for (int i = 0; threads > 0 && i < PI_Info.GetNumber(); ++i) {
        if (PI_Info.ProcId(i) == static_cast<std::uint32_t>(getpid())) {
            ownThreads = static_cast<long>(PI_Info.ThreadCount(i));
            const auto t0 = Clock::now();
            list.select(static_cast<unsigned long>(i));
            uitest::processEvents();
            select = msSince(t0);
            break;
        }
    }
    waiting.reset();

    EndLoopOnTimer end;
    end.handleEventsFor(frame.get());
    WinStartTimer(IThread::current().anchorBlock(), frame->handle(), 1, 2000);
    const double cpu0 = cpuMs();
    IApplication::current().run();
    const double idle = cpuMs() - cpu0;
    WinStopTimer(IThread::current().anchorBlock(), frame->handle(), 1);
    end.stopHandlingEventsFor(frame.get());

    std::printf("processes %d table %.2f command %.2f fill %.2f rss %ld select %.2f threads %ld "
                "idle_cpu %.1f scroll_max %d\n",
                processes, median(table), median(command), median(fill), rss, select, ownThreads,
                idle, bar.maximum);
    PI_Info.SetSource(korv::os::defaultProcessSource());
    return 0;
}
