// The built program in a real window under a private Xvfb, driven by key
// presses through the X server as a technician would drive it, and held
// against the same keys run headless.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screen/png_image.hpp"
#include "keys/script_keys.hpp"
#include "settings/codec.hpp"
#include "settings/settings_file.hpp"
#include "session/journal.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"
#include "window/x_test.hpp"

using namespace pagerid;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using steady = std::chrono::steady_clock;
using words = std::array<std::uint16_t, 64>;

constexpr auto key_timeout = 60s;  // a key read may wait for a whole pager operation

using test::pager_bytes;
using test::pager_words;

// A folder to run in, with the font file start-up needs (Latin text never
// reads from it).
struct work_dir {
    work_dir() { test::write_file(dir.path() / "hzk16", std::string(32, '\0')); }
    fs::path operator/(const char* name) const { return dir.path() / name; }
    test::scoped_tempdir dir;
};

// One press: what xdotool calls the key and what a key script calls it.
struct press {
    const char* x_key;
    const char* script;
};

std::vector<std::uint8_t> bytes_of(const press& p) {
    std::vector<std::uint8_t> b;
    std::string err;
    EXPECT_TRUE(parse_key_script(p.script, b, err)) << err;
    return b;
}

std::string script_of(const std::vector<press>& keys) {
    std::string s;
    for (const auto& k : keys) s += std::string(s.empty() ? "" : " ") + k.script;
    return s;
}

// In a sanitizer build, the libraries SDL loads for the window are unloaded
// before the leak check, and what they still hold looks leaked (the window's
// own tests keep them loaded, see sanitizer_quiet.cpp). The windowed program
// is spared the leak check only; any other sanitizer error still fails it.
std::vector<std::string> window_env() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"SDL_AUDIODRIVER=dummy",
            std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0"};
}

// The program as a child process; killed and reaped if the test leaves early.
class running_pagerid {
public:
    // env: settings put after (and so over) the window's own.
    running_pagerid(const fs::path& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {})
        : dir_(dir), env_(with(window_env(), env)), pid_(test::spawn_pagerid(dir, args, env_)) {}
    ~running_pagerid() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            test::wait_pagerid(pid_, dir_);
        }
    }
    running_pagerid(const running_pagerid&) = delete;
    running_pagerid& operator=(const running_pagerid&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // Still running (an ended child is left for finish to reap).
    bool running() const {
        siginfo_t si{};
        return pid_ > 0 && waitid(P_PID, id_t(pid_), &si, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               si.si_pid == 0;
    }
    // Waits for the end; a run still going after a minute is killed and fails.
    test::run_result finish() {
        const auto deadline = steady::now() + 60s;
        while (running() && steady::now() < deadline) std::this_thread::sleep_for(10ms);
        if (running()) {
            ADD_FAILURE() << "pagerid did not end; killed";
            kill(pid_, SIGKILL);
        }
        auto r = test::wait_pagerid(pid_, dir_);
        pid_ = -1;
        return r;
    }

private:
    static std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    fs::path dir_;
    std::vector<std::string> env_;
    int pid_;
};

// Follows the program's event log: waits for keys to be read and for lines
// to be written, each wait starting where the last one was satisfied.
class log_follower {
public:
    log_follower(fs::path file, const running_pagerid& run) : file_(std::move(file)), run_(run) {}

    // Until the log has read these bytes, in order, after the last match.
    // Other lines in between (texts, and the repeats of a digit put back for
    // the line editor) are passed over.
    bool wait_keys(const std::vector<std::uint8_t>& bytes) {
        return wait([&](const std::vector<std::string>& lines) {
            std::size_t at = pos_, matched = 0;
            for (; at < lines.size() && matched < bytes.size(); ++at)
                if (key_of(lines[at]) == int(bytes[matched])) ++matched;
            if (matched < bytes.size()) return false;
            pos_ = at;
            return true;
        });
    }

    // Until a line starting with prefix follows the last match.
    bool wait_line(const std::string& prefix) {
        return wait([&](const std::vector<std::string>& lines) {
            for (std::size_t at = pos_; at < lines.size(); ++at)
                if (lines[at].rfind(prefix, 0) == 0) {
                    pos_ = at + 1;
                    return true;
                }
            return false;
        });
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(test::slurp(file_));
        std::string l;
        // Only whole lines: the program may be writing the last one.
        while (std::getline(in, l))
            if (!in.eof()) out.push_back(l);
        return out;
    }

    static int key_of(const std::string& line) {
        if (line.rfind("key 0x", 0) != 0) return -1;
        return int(std::strtoul(line.c_str() + 6, nullptr, 16));
    }

private:
    template <class F>
    bool wait(F satisfied) {
        const auto deadline = steady::now() + key_timeout;
        for (;;) {
            const bool alive = run_.running();  // before reading: a last line is not missed
            if (satisfied(lines())) return true;
            if (!alive || steady::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    fs::path file_;
    const running_pagerid& run_;
    std::size_t pos_ = 0;
};

bool send_key(const char* x_key) {
    return test::run_command(std::string("timeout 30 xdotool key ") + x_key + " 2>/dev/null").status == 0;
}

struct headless_shot {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    std::array<std::uint32_t, 16> palette{};
};

// Window pixels that differ from the headless pixel they scale up, as the
// colour that pixel shows; -1 when the window has the wrong size.
long mismatches(const test::rgb_image& img, const headless_shot& s, int scale, std::string& first) {
    if (img.w != s.w * scale || img.h != s.h * scale) return -1;
    long bad = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const std::uint8_t c = s.px[std::size_t(y / scale) * std::size_t(s.w) + std::size_t(x / scale)];
            const unsigned long want = s.palette[c & 15];
            if (img.at(x, y) == want) continue;
            if (!bad++) {
                std::ostringstream o;
                o << "first at (" << x << ", " << y << "): window 0x" << std::hex << img.at(x, y)
                  << ", headless colour " << std::dec << int(c) << " = 0x" << std::hex << want;
                first = o.str();
            }
        }
    return bad;
}

class WindowSession : public test::x_test {
protected:

    // Waits for the program's window to map and gives it the keyboard.
    static unsigned long window_with_focus() {
        const unsigned long id = test::find_window();
        if (id && !test::focus_window(id)) return 0;
        return id;
    }
};

// The pager on the bench: address 1 is 12345 and on, 1200 bps, Russian,
// password 5837, stepping addresses 1 and 2; the tail words are its own.
words bench_pager() {
    words p{};
    p[0] = 0x8030;
    p[1] = 0x3900;
    p[8] = image_marker;
    p[9] = 0x0030;
    p[10] = 0x0204;
    p[11] = 0x5837;
    p[12] = 0x4000;
    for (int k = 57; k < 64; ++k) p[std::size_t(k)] = std::uint16_t(0xC300 + k);
    return p;
}

TEST_F(WindowSession, ReadEditWriteSaveByKeyPressesShowsWhatHeadlessShows) {
    if (!test::have_program("import")) GTEST_SKIP() << "ImageMagick's import is not installed";
    constexpr int scale = 2;
    const words pager = bench_pager();

    // F2 reads the pager. ADDRESS 1: 20000. ADDRESS 2: on, 15. Down twice to
    // BAUD RATE: 2400. Right to LANGUAGE: English. Up to PASSWORD: 42. Up
    // twice to INC MODE: address 1 only. Left to ADDRESS 3, Tab to BAUD
    // RATE, Down to POLARITY: reversed. F3 writes (address 1 steps on), F6
    // saves.
    const std::vector<press> session = {
        {"F2", "F2"},         {"2", "2"},         {"0", "0"},         {"0", "0"},
        {"0", "0"},           {"0", "0"},         {"Return", "ENTER"}, {"space", "SPACE"},
        {"1", "1"},           {"5", "5"},         {"Return", "ENTER"}, {"Down", "DOWN"},
        {"Down", "DOWN"},     {"space", "SPACE"}, {"Right", "RIGHT"}, {"space", "SPACE"},
        {"Up", "UP"},         {"4", "4"},         {"2", "2"},         {"Return", "ENTER"},
        {"Up", "UP"},         {"Up", "UP"},       {"space", "SPACE"}, {"Left", "LEFT"},
        {"Tab", "TAB"},       {"Down", "DOWN"},   {"space", "SPACE"}, {"F3", "F3"},
        {"F6", "F6"},
    };
    const std::vector<press> leave = {{"Escape", "ESC"}, {"y", "y"}};

    // The same keys headless, on the virtual clock; the keys run out where
    // the window is captured, and the screenshot is the screen at that key read.
    work_dir ref;
    test::write_file(ref / "pager.bin", pager_bytes(pager));
    const auto h = test::run_pagerid(ref.dir.path(), {"--video=headless", "--writer=sim:pager.bin",
                                                      "--screenshot=s.png", "--keys=" + script_of(session)});
    ASSERT_EQ(h.status, scripted_keys::end_of_keys_status) << h.err;
    headless_shot shot;
    std::string err;
    ASSERT_TRUE(read_indexed_png((ref / "s.png").string(), shot.px, shot.w, shot.h, shot.palette, err)) << err;
    ASSERT_EQ(shot.w, 640);
    ASSERT_EQ(shot.h, 480);

    work_dir win;
    test::write_file(win / "pager.bin", pager_bytes(pager));
    running_pagerid run(win.dir.path(), {"--video=window", "--scale=" + std::to_string(scale),
                                         "--writer=sim:pager.bin", "--log=l.txt"});
    ASSERT_TRUE(run.started());
    const unsigned long id = window_with_focus();
    ASSERT_NE(id, 0u) << "no window titled pagerid";
    log_follower log(win / "l.txt", run);
    for (std::size_t i = 0; i < session.size(); ++i) {
        ASSERT_TRUE(send_key(session[i].x_key)) << "xdotool key " << session[i].x_key;
        ASSERT_TRUE(log.wait_keys(bytes_of(session[i])))
            << "key " << i << " (" << session[i].script << ") was never read";
    }
    // Saved, and the help line drawn before the next key read.
    ASSERT_TRUE(log.wait_line("text ")) << "nothing drawn after F6";

    // The X server may take a moment to take in the last present.
    const std::string ppm = (win / "window.ppm").string();
    long bad = -1;
    std::string first, size;
    for (int attempt = 0; attempt < 10 && bad != 0; ++attempt) {
        if (attempt) std::this_thread::sleep_for(300ms);
        const auto img = test::capture_window(id, ppm);
        size = std::to_string(img.w) + " x " + std::to_string(img.h);
        bad = mismatches(img, shot, scale, first);
    }
    EXPECT_EQ(bad, 0) << "window pixels differ from the headless screen (-1: the window is " << size
                      << "); " << first;

    for (const auto& k : leave) {
        ASSERT_TRUE(send_key(k.x_key));
        ASSERT_TRUE(log.wait_keys(bytes_of(k))) << k.script << " was never read";
    }
    const auto r = run.finish();
    EXPECT_EQ(r.status, 0) << r.err;

    const auto lines = log.lines();
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_NE(all.find("\"READ OK !\""), std::string::npos);
    EXPECT_NE(all.find("\"WRITE OK !\""), std::string::npos);
    EXPECT_EQ(all.find("WRITE FAIL"), std::string::npos);
    EXPECT_EQ(all.find("\nbell\n"), std::string::npos) << "a key was refused";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "exit 0");

    // What the form held when F3 wrote it.
    settings_record written;
    eeprom_image read{};
    for (std::size_t k = 0; k < 64; ++k) read[k] = pager[k];
    decode_image(read, written, decoding::pager_read);
    written.address[0] = 20000;
    written.a2 = 1;
    written.address[1] = 15;
    written.baudrate = 2;
    written.language = 1;
    written.password = 42;
    written.incmode = 2;
    written.polarity ^= 1u;
    eeprom_image expect = read;
    encode_image(written, expect, encoding::pager);

    const auto chip_bytes = test::read_file(win / "pager.bin");
    ASSERT_EQ(chip_bytes.size(), 128u);
    const auto chip = pager_words(chip_bytes);
    for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(chip[k], expect[k]) << "word " << k;

    // F6 after the write saves the form with address 1 stepped on.
    settings_record saved = written;
    saved.address[0] = 20001;
    eeprom_image file_image = expect;
    encode_image(saved, file_image, encoding::file);
    const auto set = test::read_file(win / "foreign.set");
    EXPECT_EQ(set, to_text_mode(record_stream(file_image)));

    // And the headless run of the same keys left the same files.
    EXPECT_EQ(test::read_file(ref / "pager.bin"), chip_bytes);
    EXPECT_EQ(test::read_file(ref / "foreign.set"), set);
}

// A write that a test interrupts: a pager full of a pattern the form never
// writes, a saved form that F3 writes without a read first, and what the
// chip holds after the same keys run headless.
struct pending_write {
    words before{};
    std::vector<std::uint8_t> set;
    std::vector<std::uint8_t> want;

    pending_write() {
        before.fill(0xA55A);
        settings_record form;
        form.address[0] = 34567;
        form.a1 = 1;
        form.address[2] = 99;
        form.a3 = 1;
        form.baudrate = 2;
        form.password = 1234;
        eeprom_image form_image{};
        encode_image(form, form_image, encoding::file);
        set = to_text_mode(record_stream(form_image));

        work_dir ref;
        test::write_file(ref / "pager.bin", pager_bytes(before));
        test::write_file(ref / "foreign.set", set);
        const auto h = test::run_pagerid(ref.dir.path(), {"--video=headless", "--writer=sim:pager.bin", "--keys=F3 ESC Y"});
        EXPECT_EQ(h.status, 0) << h.err;
        want = test::read_file(ref / "pager.bin");
    }
    // The reference is usable: every word shows whether a write stopped short.
    void check() const {
        ASSERT_EQ(want.size(), 128u);
        const auto want_words = pager_words(want);
        for (std::size_t k = 0; k < 64; ++k)
            ASSERT_NE(want_words[k], before[k]) << "word " << k << " would not show a write that stopped short";
    }
    void lay_out(const work_dir& win) const {
        test::write_file(win / "pager.bin", pager_bytes(before));
        test::write_file(win / "foreign.set", set);
    }
};

// After a write that something interrupted: it and its check ran to the end,
// the pause after them too, no key was read after F3, the run ended with
// exit_code, the writer was powered down, and the chip holds the whole image.
void expect_write_finished(const log_follower& log, const work_dir& win, const pending_write& w, int exit_code) {
    const auto lines = log.lines();
    std::size_t ok_at = lines.size(), keys_after_f3 = 0, f3_at = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "key 0x3D" && f3_at == lines.size()) f3_at = i;
        else if (f3_at < i && log_follower::key_of(lines[i]) >= 0) ++keys_after_f3;
        if (lines[i] == "text 250 370 10 \"WRITE OK !\"") ok_at = i;
    }
    ASSERT_LT(ok_at, lines.size()) << "no WRITE OK";
    ASSERT_LT(ok_at + 1, lines.size());
    EXPECT_EQ(lines[ok_at + 1], "delay 1500");
    EXPECT_EQ(keys_after_f3, 0u);
    EXPECT_EQ(lines.back(), "exit " + std::to_string(exit_code));

    const std::string trace = test::slurp(win / "t.txt");
    const auto last_out = trace.rfind(" out 0x378 ");
    ASSERT_NE(last_out, std::string::npos);
    EXPECT_EQ(trace.substr(last_out, 16), " out 0x378 0x01\n") << "the writer is powered down";

    const auto chip = test::read_file(win / "pager.bin");
    ASSERT_EQ(chip.size(), 128u);
    const auto chip_words = pager_words(chip);
    const auto want_words = pager_words(w.want);
    for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(chip_words[k], want_words[k]) << "word " << k;
}

// Starts a write by F3 and waits until it is under way.
void start_write(log_follower& log) {
    ASSERT_TRUE(send_key("F3"));
    ASSERT_TRUE(log.wait_keys(bytes_of({"F3", "F3"})));
    ASSERT_TRUE(log.wait_line("text 50 370 10 \"  WRITING...")) << "the write never started";
}

void expect_write_not_over(const log_follower& log, const char* what) {
    std::string so_far;
    for (const auto& l : log.lines()) so_far += l + "\n";
    ASSERT_EQ(so_far.find("WRITE OK"), std::string::npos) << "the write was over before " << what;
}

TEST_F(WindowSession, ClosingTheWindowDuringAWriteLetsItFinishThenEndsWithZero) {
    const pending_write w;
    w.check();
    if (HasFatalFailure()) return;

    work_dir win;
    w.lay_out(win);
    running_pagerid run(win.dir.path(), {"--video=window", "--scale=1", "--writer=sim:pager.bin",
                                         "--log=l.txt", "--trace=t.txt"});
    ASSERT_TRUE(run.started());
    const unsigned long id = window_with_focus();
    ASSERT_NE(id, 0u) << "no window titled pagerid";
    log_follower log(win / "l.txt", run);
    start_write(log);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(test::send_close_request(id));
    expect_write_not_over(log, "the close was sent");
    if (HasFatalFailure()) return;
    const auto r = run.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    expect_write_finished(log, win, w, 0);
}

TEST_F(WindowSession, LosingTheDisplayDuringAWriteLetsItFinishThenEndsWithOne) {
    const pending_write w;
    w.check();
    if (HasFatalFailure()) return;

    work_dir win;
    w.lay_out(win);
    running_pagerid run(win.dir.path(), {"--video=window", "--scale=1", "--writer=sim:pager.bin",
                                         "--log=l.txt", "--trace=t.txt"});
    ASSERT_TRUE(run.started());
    ASSERT_NE(window_with_focus(), 0u) << "no window titled pagerid";
    log_follower log(win / "l.txt", run);
    start_write(log);
    if (HasFatalFailure()) return;
    server_->kill_now();  // the X server dies under the write
    expect_write_not_over(log, "the server was gone");
    if (HasFatalFailure()) return;
    const auto r = run.finish();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("connection to the display was lost"), std::string::npos) << r.err;
    expect_write_finished(log, win, w, 1);
}

TEST_F(WindowSession, LosingTheDisplayWhileWaitingForAKeyEndsTheRunWithOne) {
    work_dir win;
    test::write_file(win / "pager.bin", pager_bytes(bench_pager()));
    running_pagerid run(win.dir.path(), {"--video=window", "--scale=1", "--writer=sim:pager.bin",
                                         "--log=l.txt", "--trace=t.txt"});
    ASSERT_TRUE(run.started());
    ASSERT_NE(window_with_focus(), 0u) << "no window titled pagerid";
    log_follower log(win / "l.txt", run);
    ASSERT_TRUE(log.wait_line("text 450 420 10 \"ESC -- EXIT")) << "the main screen was never drawn";
    server_->kill_now();
    const auto r = run.finish();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("connection to the display was lost"), std::string::npos) << r.err;
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "exit 1");
    const std::string trace = test::slurp(win / "t.txt");
    const auto last_out = trace.rfind(" out 0x378 ");
    ASSERT_NE(last_out, std::string::npos);
    EXPECT_EQ(trace.substr(last_out, 16), " out 0x378 0x01\n") << "the writer is powered down";
    EXPECT_EQ(test::read_file(win / "pager.bin"), pager_bytes(bench_pager()));
}

}  // namespace

// The built program's window says what it is: the program, the writer it
// runs on (and the fast link when it is on) and the folder it works in.
TEST_F(WindowSession, TitleNamesTheWriterTheLinkAndTheFolder) {
    work_dir win;
    running_pagerid run(win.dir.path(), {"--video=window", "--scale=1", "--writer=sim:pager.bin",
                                         "--link=fast", "--log=l.txt"});
    ASSERT_TRUE(run.started());
    const unsigned long id = window_with_focus();
    ASSERT_NE(id, 0u) << "no window titled pagerid";
    const std::string title = test::window_text_property(id, "_NET_WM_NAME");
    const std::string folder = fs::canonical(win.dir.path()).string();
    EXPECT_EQ(title, "pagerid \u2014 simulated writer (pager.bin), fast link (10 \u00b5s) \u2014 " + folder);
    ASSERT_TRUE(test::send_close_request(id));
    const auto r = run.finish();
    EXPECT_EQ(r.status, 0) << r.err;
}

// A journal row that cannot be written (a file-size limit stands for a full
// disk) shows in the title until a row can be written again.
TEST_F(WindowSession, AJournalThatCannotBeWrittenShowsInTheTitleUntilItCan) {
    work_dir win;
    std::string before = journal_header();
    while (before.size() < 1500) before += "an earlier row\r\n";
    test::write_file(win / "j.csv", before);
    auto pager = test::all_words(0x1111);
    pager[8] = image_marker;
    pager[10] = 0x0201;  // a pager: F2 says READ OK and waits for no key
    test::write_file(win / "pager.bin", test::pager_bytes(pager));
    // The child starts under a limit that leaves the journal no room.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = before.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    running_pagerid run(win.dir.path(), {"--video=window", "--scale=1", "--writer=sim:pager.bin", "--journal=j.csv"});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_TRUE(run.started());
    const unsigned long id = window_with_focus();
    ASSERT_NE(id, 0u) << "no window titled pagerid";
    const std::string first = test::window_text_property(id, "_NET_WM_NAME");
    auto title_after_f2 = [&](const std::string& unlike) {
        std::string now;
        if (test::run_command("timeout 30 xdotool key F2 2>/dev/null").status != 0) return now;
        for (int i = 0; i < 500; ++i) {
            now = test::window_text_property(id, "_NET_WM_NAME");
            if (now != unlike) break;
            std::this_thread::sleep_for(10ms);
        }
        return now;
    };
    const std::string lost = title_after_f2(first);
    EXPECT_EQ(lost, first + " \u2014 JOURNAL NOT WRITTEN: j.csv");
    // Room again: the next row is written, and the title is as it was.
    ASSERT_EQ(prlimit(run.pid(), RLIMIT_FSIZE, &saved, nullptr), 0);
    std::this_thread::sleep_for(1600ms);  // READ OK's pause
    EXPECT_EQ(title_after_f2(lost), first);
    ASSERT_TRUE(test::send_close_request(id));
    const auto r = run.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(test::slurp(win / "j.csv").size(), before.size()) << "the second row was written";
}

// The bell where there is no sound to be had says nothing on standard error:
// with SDL choosing among the machine's own sound (none, on a machine without
// a sound card, as under this X server as a rule), and with SDL sent to ALSA
// whose default device names a card that is not there, which ALSA reports on
// any machine. The bells are rung and the run goes on to its end.
TEST_F(WindowSession, TheBellPrintsNothingWhereThereIsNoSound) {
    work_dir win;
    const fs::path no_card = win / "no-card.conf";
    test::write_file(no_card,
                     "pcm.!default { type hw card \"NoSuchCard\" }\n"
                     "ctl.!default { type hw card \"NoSuchCard\" }\n");
    const struct {
        const char* what;
        std::vector<std::string> env;
    } cases[] = {
        {"the machine's own sound", {"-SDL_AUDIODRIVER"}},
        {"ALSA with no card behind its default device",
         {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + no_card.string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(win / "l.txt");
        running_pagerid run(win.dir.path(), {"--video=window", "--scale=1", "--writer=sim:pager.bin", "--log=l.txt"},
                            c.env);
        ASSERT_TRUE(run.started());
        ASSERT_NE(window_with_focus(), 0u) << "no window titled pagerid";
        log_follower log(win / "l.txt", run);
        // A letter in an address field is refused with the bell.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(send_key("x"));
            ASSERT_TRUE(log.wait_keys({'x'})) << "x was never read";
            ASSERT_TRUE(log.wait_line("bell")) << "no bell for x";
        }
        for (const char* k : {"Escape", "y"}) ASSERT_TRUE(send_key(k));
        const auto r = run.finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("ALSA"), std::string::npos) << r.err;
        EXPECT_EQ(r.err, "");
    }
}
