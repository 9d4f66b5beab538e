// Watches one program from the X server's side: starts it, finds its
// top-level window as the server creates it, and puts a Damage object on it
// at once, so every pixel the program ever puts there is seen, with the time
// it arrived. It then tells
//
//   * how long from exec until the damaged area first covered the whole
//     client area (and when the window was created, mapped, first drawn,
//     and how much of an icon it carried as it was mapped);
//   * the peak and current resident set once the window is painted and quiet;
//   * optionally, the CPU time and wake-ups over an idle stretch;
//   * optionally, for a list of buttons: moves the pointer there, presses and
//     releases the left button through XTest, each followed by XSync, and
//     records every paint that follows each of the three, rectangle by
//     rectangle, with its delay from the XSync that ended the request.
//
// A paint is a run of damage rectangles none more than --gap-ms after the one
// before. Everything is printed as one JSON object.
//
//   xwatch [options] -- program [arguments]
//     --timeout-ms N   give up on the first complete paint after N ms (10000)
//     --settle-ms N    quiet time after it before reading memory (500)
//     --quiet-ms N     quiet time that ends a pointer step (300)
//     --gap-ms N       largest gap inside one paint (2)
//     --idle-s N       measure CPU over N idle seconds (0: do not)
//     --click NAME:X,Y a button to click at client X,Y; repeat, in order
//     --env NAME=VALUE for the program only; repeatable
//     --trace FILE     the program's paint trace, read after it ends
//     --log FILE       the program's standard output and error (/dev/null)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlibint.h>  // the connection's resource-id mask
#undef min
#undef max

namespace {

using Ns = long long;

// CLOCK_MONOTONIC has one zero for the whole machine, so these times can be compared directly with
// the ones in the program's paint trace, which another process writes. The LL factor makes the
// product a long long before the nanoseconds are added.
Ns Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

double Ms(Ns ns) { return double(ns) / 1e6; }

// Status 2 means the measurement could not be run at all. A program whose window stays incomplete
// ends main with 1 instead, after the JSON has been printed. std::exit does not unwind the
// caller's stack, so a live Listener is not joined on this path.
[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "xwatch: %s\n", message.c_str());
    std::exit(2);
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The time is the moment the listener read the event, not a server timestamp, and the area is
// relative to the window's own origin. Only the listener thread appends records, so the vector is
// in ascending order of time, which GroupPaints relies on.
struct DamageRecord {
    Ns at;
    Window window;
    Rect area;
    bool more;  // another rectangle of the same drawing request follows
};

// Times are absolute nanoseconds from Now(), and -1 stands for an event that has not happened. The
// aggregate assignment in the CreateNotify case lists the values by position, so a field added or
// moved here has to be changed there too.
struct WindowRecord {
    Ns created = 0;
    Ns mapped = -1;
    long iconValuesAtMap = -1;  // _NET_WM_ICON as the map arrived, in 32-bit values
    int width = 0, height = 0;
    bool checked = false;  // its owner was looked up after it was mapped
    bool overrideRedirect = false;
    Ns destroyed = -1;
};

struct Click {
    std::string name;
    int x, y;
};

struct Options {
    int timeoutMs = 10000, settleMs = 500, quietMs = 300, gapMs = 2, idleS = 0;
    std::vector<Click> clicks;
    std::vector<std::string> env;
    std::string trace, log = "/dev/null";
    std::vector<std::string> command;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    int i = 1;
    // Takes the argument after the current option and advances the shared index i, so the main
    // loop does not read the value as an option of its own.
    auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc) Die(std::string(name) + " needs a value");
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            // Everything after the separator belongs to the program, including words that look
            // like options of this tool.
            for (++i; i < argc; ++i) o.command.push_back(argv[i]);
            break;
        } else if (a == "--timeout-ms") o.timeoutMs = std::stoi(value("--timeout-ms"));
        else if (a == "--settle-ms") o.settleMs = std::stoi(value("--settle-ms"));
        else if (a == "--quiet-ms") o.quietMs = std::stoi(value("--quiet-ms"));
        else if (a == "--gap-ms") o.gapMs = std::stoi(value("--gap-ms"));
        else if (a == "--idle-s") o.idleS = std::stoi(value("--idle-s"));
        else if (a == "--env") o.env.push_back(value("--env"));
        else if (a == "--trace") o.trace = value("--trace");
        else if (a == "--log") o.log = value("--log");
        else if (a == "--click") {
            std::string v = value("--click");
            Click c;
            char name[64];
            // The width of 63 leaves room for the terminating zero in name. "play:40,12" gives the
            // name play and the point 40,12. An empty name or a missing number yields fewer than
            // three conversions and ends the run.
            if (std::sscanf(v.c_str(), "%63[^:]:%d,%d", name, &c.x, &c.y) != 3)
                Die("--click wants NAME:X,Y, not " + v);
            c.name = name;
            o.clicks.push_back(c);
        } else Die("unknown option " + a);
    }
    if (o.command.empty()) Die("no program given after --");
    return o;
}

// --- The listener: its own connection, its own thread ----------------------

std::atomic<int> xErrors{0};
// Replaces Xlib's default handler, which would end the process on the first error. The handler is
// shared by both connections and can run on either thread, hence the atomic counter, whose total
// is printed as x_errors.
int IgnoreXError(Display*, XErrorEvent*) {
    ++xErrors;  // windows that vanish between an event and our request
    return 0;
}

// Records what the server reports about top-level windows and their damage. After the constructor
// starts the thread, only Run and what it calls use display_, while main reads the two containers
// under the mutex. It has to exist before the program is started, or the window's creation could
// be missed.
class Listener {
public:
    Listener() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) Die("cannot open the display");
        int error;
        if (!XDamageQueryExtension(display_, &damageEvent_, &error))
            Die("the X server has no Damage extension");
        root_ = DefaultRootWindow(display_);
        iconAtom_ = XInternAtom(display_, "_NET_WM_ICON", False);
        XSelectInput(display_, root_, SubstructureNotifyMask);
        // Waits until the server has processed the selection on the root window. Without the round
        // trip the request could still sit in the output buffer when the program creates its
        // window.
        XSync(display_, False);
        // Started last, because Run uses the display, the root window, the atom and the damage
        // event number set above.
        thread_ = std::thread([this] { Run(); });
    }

    ~Listener() {
        // The thread has to be joined before the display is closed, since Run may be inside an
        // Xlib call on it. Run looks at the flag after each poll, so the join usually takes no
        // longer than about 20 ms.
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }

    std::mutex mutex;
    // Signalled after a batch of events has been handled, without the mutex held. A notification
    // can therefore fall between a waiter's check and its wait, so waiters use wait_for with a
    // limit and look at the data again each time.
    std::condition_variable changed;
    std::vector<DamageRecord> damage;           // guarded by mutex
    std::map<Window, WindowRecord> windows;     // guarded by mutex

private:
    void Run() {
        const int fd = ConnectionNumber(display_);
        while (!stop_) {
            bool any = false;
            // Empties Xlib's own queue before polling. The property request made in Handle can
            // pull further events off the socket while it waits for its reply, and poll would not
            // report those.
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                // Each event is stamped as it is taken from the queue, before it is handled, so
                // the time spent in Handle or waiting for the mutex does not count towards that
                // event.
                Handle(event, Now());
                any = true;
            }
            if (any) changed.notify_all();
            pollfd p{fd, POLLIN, 0};
            // The time limit is what lets the loop notice stop_ when the server has nothing to
            // send.
            poll(&p, 1, 20);
        }
    }

    // The property's length now; the server answers after the map it reported.
    long PropertyLength(Window window, Atom property) {
        Atom type;
        int format;
        unsigned long count, after;
        // Asks for zero bytes of data, so the server returns only the type and, in after, the full
        // size still unread. A 16x16 icon is stored as a width, a height and 256 pixels: 1032
        // bytes, hence 258 values. An absent property has type None and gives 0, a failed request
        // -1.
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, property, 0, 0, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) != Success)
            return -1;
        if (data) XFree(data);
        return type == None ? 0 : long(after / 4);
    }

    void Handle(const XEvent& event, Ns at) {
        // Extension event numbers are assigned by the server at run time, so this one cannot be a
        // label in the switch below.
        if (event.type == damageEvent_ + XDamageNotify) {
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(event);
            std::lock_guard lock(mutex);
            damage.push_back({at, d.drawable, {d.area.x, d.area.y, d.area.width, d.area.height},
                              bool(d.more)});
            return;
        }
        switch (event.type) {
            case CreateNotify: {
                const XCreateWindowEvent& c = event.xcreatewindow;
                // Only direct children of the root window are followed; windows nested inside them
                // get no record.
                if (c.parent != root_) return;
                // First the Damage, before the program can draw anything.
                XDamageCreate(display_, c.window, XDamageReportRawRectangles);
                // Makes the window report its own map and configure events, where event equals
                // window. The selection on the root delivers copies of the same events, and the
                // checks below drop those so that each change is handled once.
                XSelectInput(display_, c.window, StructureNotifyMask);
                XFlush(display_);
                std::lock_guard lock(mutex);
                windows[c.window] = {at, -1, -1, c.width, c.height, false, bool(c.override_redirect), -1};
                return;
            }
            case DestroyNotify: {
                const XDestroyWindowEvent& d = event.xdestroywindow;
                // Uses the root's copy of the event, the opposite choice from the map and
                // configure cases. The record stays in the map after the window is gone, so the
                // final list can still show it with its destruction time.
                if (d.event != root_) return;
                std::lock_guard lock(mutex);
                auto it = windows.find(d.window);
                if (it != windows.end()) it->second.destroyed = at;
                return;
            }
            case MapNotify: {
                const XMapEvent& m = event.xmap;
                if (m.event != m.window) return;  // the root's copy of a child's map
                std::lock_guard lock(mutex);
                auto it = windows.find(m.window);
                // Only the first map counts. A window that is hidden and shown again keeps its
                // original time and icon size.
                if (it != windows.end() && it->second.mapped < 0) {
                    it->second.mapped = at;
                    // This is a round trip to the server made with the mutex held, so main cannot
                    // see the window as mapped before its icon size is filled in.
                    it->second.iconValuesAtMap = PropertyLength(m.window, iconAtom_);
                }
                return;
            }
            case ConfigureNotify: {
                const XConfigureEvent& c = event.xconfigure;
                if (c.event != c.window) return;
                std::lock_guard lock(mutex);
                auto it = windows.find(c.window);
                if (it != windows.end()) {
                    // Keeps the size current, because main compares the damaged area with it to
                    // decide when the window is fully painted.
                    it->second.width = c.width;
                    it->second.height = c.height;
                }
                return;
            }
            default:
                return;
        }
    }

    Display* display_;
    Window root_;
    Atom iconAtom_ = None;
    int damageEvent_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// --- Paints ------------------------------------------------------------------

struct Paint {
    Ns start, end;
    std::vector<Rect> rects;
    int requests = 0;  // drawing requests: runs of rectangles that end with more == false
};

// Counts the distinct pixels the rectangles cover inside a width by height window. Marking a grid
// counts overlaps once: in a 10x10 window, two 6x10 rectangles at x 0 and x 4 add up to 120 pixels
// but cover 100. Parts outside the window are clipped, so the result cannot exceed width times
// height.
int UnionArea(const std::vector<Rect>& rects, int width, int height) {
    std::vector<char> grid(std::size_t(width) * height, 0);
    for (const Rect& r : rects)
        for (int y = std::max(0, r.y); y < std::min(height, r.y + r.h); ++y)
            for (int x = std::max(0, r.x); x < std::min(width, r.x + r.w); ++x)
                grid[std::size_t(y) * width + x] = 1;
    return int(std::count(grid.begin(), grid.end(), 1));
}

// The smallest rectangle around all of them. 10x10 at 0,0 and 5x5 at 20,5 give 0,0 with size
// 25x10. With no rectangles the starting extremes would survive the loop, so that case returns an
// all-zero rectangle.
Rect Bounds(const std::vector<Rect>& rects) {
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -(1 << 30), y2 = -(1 << 30);
    for (const Rect& r : rects) {
        x1 = std::min(x1, r.x);
        y1 = std::min(y1, r.y);
        x2 = std::max(x2, r.x + r.w);
        y2 = std::max(y2, r.y + r.h);
    }
    if (rects.empty()) return {};
    return {x1, y1, x2 - x1, y2 - y1};
}

// Splits one window's damage into paints, within the half-open span from from up to but not
// including to. Neighbouring spans that share a limit therefore never count a rectangle twice.
std::vector<Paint> GroupPaints(const std::vector<DamageRecord>& damage, Window window, Ns from,
                               Ns to, Ns gap) {
    std::vector<Paint> paints;
    for (const DamageRecord& d : damage) {
        if (d.window != window || d.at < from || d.at >= to) continue;
        // The gap is measured from the latest rectangle of the paint, not its first, so a paint
        // can last longer than the gap. With a gap of 2 ms, rectangles at 0, 1.5, 3 and 6 ms make
        // two paints: the first three together, then the last alone.
        if (paints.empty() || d.at - paints.back().end > gap) paints.push_back({d.at, d.at, {}, 0});
        Paint& p = paints.back();
        p.end = d.at;
        p.rects.push_back(d.area);
        if (!d.more) ++p.requests;
    }
    return paints;
}

// --- The program's own trace ---------------------------------------------------

struct TraceRecord {
    Ns at;
    std::string kind;
    std::string rest;
};

// Splits a line such as "123 fill 0 0 10 5" into the time 123, the kind fill and the rest "0 0 10
// 5". Lines without a number and a word are skipped, and a file that cannot be opened gives an
// empty list.
std::vector<TraceRecord> ReadTrace(const std::string& path) {
    std::vector<TraceRecord> records;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        TraceRecord r;
        if (!(s >> r.at >> r.kind)) continue;
        std::getline(s, r.rest);
        if (!r.rest.empty() && r.rest[0] == ' ') r.rest.erase(0, 1);
        records.push_back(r);
    }
    return records;
}

// --- /proc ---------------------------------------------------------------------

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

long StatusField(const std::string& status, const std::string& name) {
    // The newline and colon make the match exact: without the newline, voluntary_ctxt_switches
    // would also be found inside nonvoluntary_ctxt_switches. The 2 added below skips those two
    // characters, and strtol then passes over the blanks and stops at the unit.
    auto at = status.find("\n" + name + ":");
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + name.size() + 2, nullptr, 10);
}

struct CpuSample {
    long long ticks = 0;    // utime + stime, whole process
    long long onCpuNs = 0;  // schedstat, summed over the threads
    long long switches = 0; // voluntary and involuntary, summed over the threads
    int threads = 0;
};

// Reads running totals from /proc, so one sample means little alone; main subtracts two of them.
// The per-thread sums include only threads that exist at the moment of sampling.
CpuSample SampleCpu(pid_t pid) {
    CpuSample s;
    std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    // The process name sits in parentheses and may itself contain spaces or a closing parenthesis,
    // so the fields are counted from the last one. Skipping two characters steps over it and the
    // space that follows.
    auto close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string f;
        long long utime = 0, stime = 0;
        // Field 3 is the first after the name; utime and stime are 14 and 15.
        for (int n = 3; n <= 15 && fields >> f; ++n) {
            if (n == 14) utime = std::stoll(f);
            if (n == 15) stime = std::stoll(f);
        }
        s.ticks = utime + stime;
    }
    // With an error code the iterator does not throw when the directory cannot be opened. The loop
    // is then skipped and the thread count stays 0.
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ++s.threads;
        std::istringstream sched(ReadText(task.path() / "schedstat"));
        long long ns = 0;
        if (sched >> ns) s.onCpuNs += ns;
        std::string status = ReadText(task.path() / "status");
        // StatusField returns -1 for a missing field; the clamp keeps that from lowering the sum.
        s.switches += std::max(0L, StatusField(status, "voluntary_ctxt_switches")) +
                      std::max(0L, StatusField(status, "nonvoluntary_ctxt_switches"));
    }
    return s;
}

// --- Output ----------------------------------------------------------------------

class Json {
public:
    std::string str() const { return out_.str() + "}\n"; }
    Json& Key(const std::string& k) {
        out_ << (first_ ? "" : ",") << "\"" << k << "\":";
        first_ = false;
        return *this;
    }
    Json& Raw(const std::string& key, const std::string& raw) {
        Key(key);
        out_ << raw;
        return *this;
    }
    Json& Num(const std::string& key, double v) {
        char b[64];
        std::snprintf(b, sizeof b, "%.4f", v);
        return Raw(key, b);
    }
    Json& Int(const std::string& key, long long v) { return Raw(key, std::to_string(v)); }
    Json& Str(const std::string& key, const std::string& v) {
        std::string e = "\"";
        for (char c : v) {
            if (c == '"' || c == '\\') e += '\\';
            if (c == '\n') { e += "\\n"; continue; }
            e += c;
        }
        return Raw(key, e + "\"");
    }
    static std::string Object(const Json& j) { return j.out_.str() + "}"; }

private:
    // Opened at the end of the initial text, so that the first key is written after the brace and
    // not over it.
    std::ostringstream out_{"{", std::ios::ate};
    bool first_ = true;
};

std::string RectsJson(const std::vector<Rect>& rects) {
    std::string s = "[";
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        s += (i ? "," : "") + std::string("[") + std::to_string(r.x) + "," + std::to_string(r.y) +
             "," + std::to_string(r.w) + "," + std::to_string(r.h) + "]";
    }
    return s + "]";
}

// Times are given relative to origin and can be negative when a paint began before it. width and
// height are the window's size, used to clip the area; the bounds and the rectangles are not
// clipped.
std::string PaintsJson(const std::vector<Paint>& paints, Ns origin, int width, int height) {
    std::string s = "[";
    for (std::size_t i = 0; i < paints.size(); ++i) {
        const Paint& p = paints[i];
        Json j;
        j.Num("start_ms", Ms(p.start - origin)).Num("end_ms", Ms(p.end - origin));
        j.Int("requests", p.requests).Int("area", UnionArea(p.rects, width, height));
        Rect b = Bounds(p.rects);
        j.Raw("bounds", RectsJson({b})).Raw("rects", RectsJson(p.rects));
        s += (i ? "," : "") + Json::Object(j);
    }
    return s + "]";
}

// Sums up the trace records in the same half-open span that GroupPaints uses, so a step's trace
// and its paints cover the same stretch of time.
std::string TraceJson(const std::vector<TraceRecord>& trace, Ns from, Ns to) {
    int decodes = 0, painters = 0, images = 0, fills = 0;
    Ns decodeNs = 0, begin = -1;
    std::string fillRects = "[";
    for (const TraceRecord& r : trace) {
        if (r.at < from || r.at >= to) continue;
        if (r.kind == "decode-begin") begin = r.at;
        else if (r.kind == "decode-end") {
            ++decodes;
            // An end whose begin lies before the span, or is missing, still counts as a decode but
            // adds no time. Clearing begin keeps one start from being paired with two ends.
            if (begin >= 0) decodeNs += r.at - begin;
            begin = -1;
        } else if (r.kind == "painter") ++painters;
        else if (r.kind == "image") ++images;
        else if (r.kind == "fill") {
            int x, y, w, h;
            if (std::sscanf(r.rest.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4)
                fillRects += std::string(fills ? "," : "") + "[" + std::to_string(x) + "," +
                             std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h) +
                             "]";
            ++fills;
        }
    }
    Json j;
    j.Int("decodes", decodes).Num("decode_ms", Ms(decodeNs)).Int("paint_events", painters);
    j.Int("images_drawn", images).Int("fills", fills).Raw("fill_rects", fillRects + "]");
    return Json::Object(j);
}

// --- The program -------------------------------------------------------------------

pid_t Spawn(const Options& o) {
    pid_t pid = fork();
    if (pid < 0) Die("fork failed");
    if (pid == 0) {
        // Gives the program a process group of its own, so an interrupt typed at the terminal does
        // not go to it along with this tool.
        setpgid(0, 0);
        for (const std::string& e : o.env) {
            // Splits at the first equals sign, so a value may contain more of them: "A=b=c" sets A
            // to "b=c". An entry without one is ignored.
            auto eq = e.find('=');
            if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        int log = open(o.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : o.command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips the exit handlers and the flushing of stdio
        // buffers that the child inherited from the parent.
        _exit(127);
    }
    return pid;
}

// Asks the program to end, polls for up to about 3 s (300 rounds of 10 ms), then kills it. It also
// reaps the child, so it must be called only once for a pid. The result is the raw wait status, to
// be read with WIFEXITED and the like.
int Stop(pid_t pid) {
    int status = 0;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
}

std::optional<long> WindowPid(Display* d, Window w) {
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    // Has to come before any other Xlib call, because the listener uses Xlib from a second thread.
    XInitThreads();
    XSetErrorHandler(IgnoreXError);

    // main's own connection. Its round trips do not take events from the listener's queue or hold
    // up the listener's reading.
    Display* control = XOpenDisplay(nullptr);
    if (!control) Die("cannot open the display");
    int event, error, major, minor;
    if (!XTestQueryExtension(control, &event, &error, &major, &minor))
        Die("the X server has no XTest extension");
    const Window root = DefaultRootWindow(control);

    Listener listener;
    const Ns gap = Ns(o.gapMs) * 1000000;

    // Taken before the fork, so the startup times include creating the process and loading the
    // program.
    const Ns exec = Now();
    const pid_t pid = Spawn(o);

    Json out;
    out.Str("program", o.command[0]).Int("pid", pid);

    // The program's window: the first one mapped that carries its pid.
    Window window = 0;
    WindowRecord record;
    Ns complete = -1;
    {
        std::unique_lock lock(listener.mutex);
        const Ns deadline = exec + Ns(o.timeoutMs) * 1000000;
        while (complete < 0 && Now() < deadline) {
            if (!window) {
                std::vector<Window> fresh;
                for (auto& [w, r] : listener.windows)
                    if (r.mapped >= 0 && !r.checked) {
                        // Marked at once, so each mapped window is asked for its pid a single time
                        // and later rounds look only at new ones.
                        r.checked = true;
                        fresh.push_back(w);
                    }
                // WindowPid waits for the server, so the mutex is released to let the listener go
                // on recording. fresh holds copies of the ids, so changes to the map in the
                // meantime do no harm.
                lock.unlock();
                for (Window w : fresh)
                    if (!window && WindowPid(control, w) == long(pid)) window = w;
                lock.lock();
            }
            if (window) {
                // Read again on every round, because a resize changes how many pixels have to be
                // covered.
                record = listener.windows[window];
                std::vector<Rect> rects;
                for (const DamageRecord& d : listener.damage)
                    if (d.window == window) {
                        rects.push_back(d.area);
                        // Adds the rectangles in order of arrival until their union fills the
                        // window: at 200x100, until 20000 distinct pixels are marked. The result
                        // is the time of the rectangle that completed it, however much later this
                        // loop gets to look.
                        if (UnionArea(rects, record.width, record.height) ==
                            record.width * record.height) {
                            complete = d.at;
                            break;
                        }
                    }
            }
            // Wakes at least every 20 ms even without events, so that the deadline is checked.
            if (complete < 0) listener.changed.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    if (complete < 0) {
        out.Str("error", window ? "the window was never completely painted"
                                : "no window of the program was mapped");
        Stop(pid);
        std::fputs(out.str().c_str(), stdout);
        return 1;
    }

    // Must be called with the listener's mutex held; waitQuiet does that. Returns -1 if nothing
    // was drawn since from.
    auto lastDamage = [&](Ns from) {
        Ns last = -1;
        for (const DamageRecord& d : listener.damage)
            if (d.window == window && d.at >= from) last = std::max(last, d.at);
        return last;
    };
    // Returns once nothing has been drawn for quiet ns after from, or at most
    // 10 s after it.
    auto waitQuiet = [&](Ns from, Ns quiet) {
        std::unique_lock lock(listener.mutex);
        const Ns limit = from + 10000000000LL;
        for (;;) {
            // Each new rectangle pushes the end of the wait back. With 300 ms of quiet and a last
            // rectangle 120 ms after from, the wait ends at 420 ms. wait_for releases the mutex
            // meanwhile, so the listener can add records.
            Ns until = std::max(from, lastDamage(from)) + quiet;
            Ns now = Now();
            if (now >= until || now >= limit) return;
            listener.changed.wait_for(lock, std::chrono::nanoseconds(std::min(until, limit) - now));
        }
    };

    waitQuiet(complete, Ns(o.settleMs) * 1000000);
    const Ns settled = Now();

    std::vector<DamageRecord> damage;
    {
        std::lock_guard lock(listener.mutex);
        damage = listener.damage;
        record = listener.windows[window];
    }
    // A complete paint needs at least one damage record for this window, so the loop finds one by
    // the time this runs.
    const Ns firstDamage = [&] {
        for (const DamageRecord& d : damage)
            if (d.window == window) return d.at;
        return Ns(-1);
    }();

    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    {
        Json w;
        w.Str("id", id).Int("width", record.width).Int("height", record.height);
        out.Raw("window", Json::Object(w));
    }
    {
        Json s;
        s.Num("created_ms", Ms(record.created - exec)).Num("mapped_ms", Ms(record.mapped - exec));
        s.Num("first_damage_ms", Ms(firstDamage - exec)).Num("complete_ms", Ms(complete - exec));
        s.Int("icon_values_at_map", record.iconValuesAtMap);
        s.Raw("paints", PaintsJson(GroupPaints(damage, window, exec, settled, gap), exec,
                                   record.width, record.height));
        out.Raw("startup", Json::Object(s));
    }
    {
        std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
        Json m;
        m.Int("vmhwm_kb", StatusField(status, "VmHWM")).Int("vmrss_kb", StatusField(status, "VmRSS"));
        m.Int("threads", StatusField(status, "Threads"));
        out.Raw("memory", Json::Object(m));
    }

    // Ends the stretch covered by the startup trace. It is set again after an idle measurement, so
    // the idle seconds are part of that trace as well.
    Ns stepsBegin = Now();
    if (o.idleS > 0) {
        const CpuSample before = SampleCpu(pid);
        const Ns from = Now();
        std::this_thread::sleep_for(std::chrono::seconds(o.idleS));
        const CpuSample after = SampleCpu(pid);
        const Ns to = Now();
        int events = 0;
        {
            std::lock_guard lock(listener.mutex);
            for (const DamageRecord& d : listener.damage)
                if (d.window == window && d.at >= from && d.at < to) ++events;
        }
        Json i;
        // Ticks are in units of ticks_per_second: 3 ticks at 100 per second are 30 ms of CPU time.
        // on_cpu_ns gives a finer figure for the same stretch.
        i.Num("seconds", double(to - from) / 1e9).Int("ticks", after.ticks - before.ticks);
        i.Int("ticks_per_second", sysconf(_SC_CLK_TCK));
        i.Int("on_cpu_ns", after.onCpuNs - before.onCpuNs);
        i.Int("context_switches", after.switches - before.switches);
        i.Int("threads", after.threads).Int("damage_events", events);
        out.Raw("idle", Json::Object(i));
        stepsBegin = Now();
    }

    struct Step {
        std::string button, action;
        Ns sent, synced;
    };
    std::vector<Step> steps;
    // Sends one request, waits until the server has processed it, then waits for the drawing to
    // settle before the next step. Quiet is counted from the time before the request, so a paint
    // that arrives while XSync is still waiting is seen too.
    auto send = [&](const std::string& button, const std::string& action, auto&& request) {
        Step s{button, action, Now(), 0};
        request();
        XSync(control, False);
        s.synced = Now();
        steps.push_back(s);
        waitQuiet(s.sent, Ns(o.quietMs) * 1000000);
    };
    const int screen = DefaultScreen(control);
    for (const Click& c : o.clicks) {
        int rx, ry;
        Window child;
        // XTest moves the pointer in screen coordinates, so the client point is translated first.
        // This is done anew for each click, in case the window has moved.
        XTranslateCoordinates(control, window, root, c.x, c.y, &rx, &ry, &child);
        // The last argument of the XTest calls is a delay in milliseconds, not a timestamp;
        // CurrentTime is 0, so the event is made at once. Press and release carry no position and
        // act where this motion left the pointer.
        send(c.name, "move", [&] { XTestFakeMotionEvent(control, screen, rx, ry, CurrentTime); });
        send(c.name, "press", [&] { XTestFakeButtonEvent(control, 1, True, CurrentTime); });
        send(c.name, "release", [&] { XTestFakeButtonEvent(control, 1, False, CurrentTime); });
    }
    // Taken before the program is stopped, so anything drawn while it shuts down stays out of the
    // last step.
    const Ns stepsEnd = Now();

    const int status = Stop(pid);
    // A death by signal is reported as 128 plus its number, as shells do: SIGTERM, number 15,
    // gives 143.
    out.Int("exit_status", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));

    std::vector<TraceRecord> trace;
    // Read only after the program has ended, so that the file holds all it wrote.
    if (!o.trace.empty()) trace = ReadTrace(o.trace);
    {
        std::lock_guard lock(listener.mutex);
        // Copied again, because the earlier copy was made before the idle stretch and the clicks.
        damage = listener.damage;
    }
    if (!o.trace.empty()) out.Raw("startup_trace", TraceJson(trace, exec, stepsBegin));

    std::string stepsJson = "[";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        // A step lasts until the next one is sent, so late drawing is credited to the step before
        // it.
        const Ns to = i + 1 < steps.size() ? steps[i + 1].sent : stepsEnd;
        Json j;
        j.Str("button", s.button).Str("action", s.action).Num("sync_ms", Ms(s.synced - s.sent));
        // Paint times count from the XSync that ended the request.
        j.Raw("paints", PaintsJson(GroupPaints(damage, window, s.sent, to, gap), s.synced,
                                   record.width, record.height));
        if (!o.trace.empty()) j.Raw("trace", TraceJson(trace, s.sent, to));
        stepsJson += (i ? "," : "") + Json::Object(j);
    }
    out.Raw("steps", stepsJson + "]");

    // Every top-level window the program's connection made: its ids share
    // the connection's resource base.
    {
        const XID mask = control->resource_mask;
        std::string list = "[";
        std::lock_guard lock(listener.mutex);
        for (const auto& [w, r] : listener.windows) {
            // The mask covers the bits a client chooses itself; the rest identify the connection.
            // With a mask of 0x1fffff, 0x2400007 and 0x2400010 share the base 0x2400000, while
            // 0x2600003 belongs to another client.
            if ((w & ~mask) != (window & ~mask)) continue;
            int rects = 0;
            for (const DamageRecord& d : listener.damage) rects += d.window == w;
            std::snprintf(id, sizeof id, "0x%lx", w);
            Json j;
            j.Str("id", id).Num("created_ms", Ms(r.created - exec));
            j.Num("mapped_ms", r.mapped < 0 ? -1.0 : Ms(r.mapped - exec));
            j.Num("destroyed_ms", r.destroyed < 0 ? -1.0 : Ms(r.destroyed - exec));
            j.Int("width", r.width).Int("height", r.height);
            j.Int("override_redirect", r.overrideRedirect).Int("damage_rects", rects);
            list += (list.size() > 1 ? "," : "") + Json::Object(j);
        }
        out.Raw("client_windows", list + "]");
    }
    out.Int("x_errors", xErrors.load());
    XCloseDisplay(control);
    std::fputs(out.str().c_str(), stdout);
    return 0;
}
