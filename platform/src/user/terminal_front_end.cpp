// The terminal front end: the dialog drawn on the controlling terminal and answered from
// its keyboard (behaviour described in qvxwin/user.h).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ansi_text.h"
#include "front_end.h"
#include "qvxwin/codepage.h"
#include "terminal_charset.h"
#include "terminal_layout.h"

namespace qvx::user {

namespace {

// What a person may type into one field, as an edit control allows by default.
constexpr size_t kFieldLimit = 32767;
// How long the rest of an escape sequence or of a multibyte character may take to come.
constexpr int kSequenceMilliseconds = 100;
// Used when the terminal does not report its size or reports zero columns.
constexpr size_t kDefaultWidth = 80;

// ---------------------------------------------------------------------------------------
// Raw mode and signals. The state the signal handlers use is plain data set before they
// are installed; only async-signal-safe calls are made in them.

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Also sizes SignalState::previous and RawMode::installed_, which are indexed in step with
// kTerminatingSignals, so a signal added to that list gets its slots by itself.
constexpr size_t kTerminatingCount = sizeof kTerminatingSignals / sizeof kTerminatingSignals[0];

// Filled by the outermost RawMode before it installs a handler, then read by the handlers, by
// KeyReader::Byte() and by RawMode::Resume(). It is global because a signal handler receives no
// object pointer, so just one RawMode may own it at a time.
struct SignalState {
    int tty = -1;
    int wakeWrite = -1;  // the handlers wake the key loop through this pipe
    struct termios saved {};
    struct sigaction previous[kTerminatingCount] {};
    struct sigaction previousStop {};
    bool stopHandled = false;
    // Stays set until another outermost RawMode clears it, so with nested dialogs each enclosing
    // key loop that is still running also reads Interrupted and cancels in turn.
    volatile sig_atomic_t interrupted = 0;
    volatile sig_atomic_t stopped = 0;
};

SignalState gSignals;

// The pipe is non-blocking, so a full one makes the write fail instead of hanging the handler, and
// the bytes already in it are enough to wake poll().
void Wake() {
    if (gSignals.wakeWrite >= 0) {
        char byte = 0;
        if (write(gSignals.wakeWrite, &byte, 1) < 0) {
            // Nothing to do: the loop also sees the flags on its next key.
        }
    }
}

// The terminal is restored first because the signal raised again may end the process without
// running a destructor. If the earlier handler returns instead, the process lives on, and the key
// loop finds `interrupted` set and cancels the dialog.
extern "C" void OnTerminatingSignal(int signal) {
    const int savedErrno = errno;
    tcsetattr(gSignals.tty, TCSANOW, &gSignals.saved);
    if (write(gSignals.tty, "\r\n", 2) < 0) {
        // The terminal is gone; the process is ending anyway.
    }
    for (size_t i = 0; i < kTerminatingCount; ++i) {
        if (kTerminatingSignals[i] == signal) {
            // The signal is blocked while its own handler runs, so raise() below only leaves it
            // pending. The earlier action must be back by then, or the signal would come straight
            // here again.
            sigaction(signal, &gSignals.previous[i], nullptr);
        }
    }
    gSignals.interrupted = 1;
    Wake();
    // Delivered again once this handler returns, to the handler that was there before
    // (the default one ends the process).
    raise(signal);
    // The interrupted code may stand between a failed call and its errno test, as Byte() does
    // after poll().
    errno = savedErrno;
}

// Hands the shell a normal terminal, then stops the process through the default action. SIGTSTP
// stays pending until this handler returns; once the process is continued, Byte() reports kStop
// and TerminalDialog::Run() calls Resume().
extern "C" void OnStopSignal(int) {
    const int savedErrno = errno;
    tcsetattr(gSignals.tty, TCSANOW, &gSignals.saved);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    gSignals.stopped = 1;
    Wake();
    raise(SIGTSTP);
    errno = savedErrno;
}

// A signal the process was started to ignore, such as SIGHUP under nohup, has to stay ignored, so
// RawMode asks here before it installs a handler. A failed query counts as not ignored.
bool IsIgnored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// `previous` receives the action that was replaced; it is null when that action must not be
// recorded.
void Install(int signal, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: poll must see EINTR
    sigaction(signal, &action, previous);
}

// Recursive, because a nested dialog enters TerminalFrontEnd::Run() again on the thread that
// already holds the lock. The mutex is not deleted, so it can still be used while static objects
// are destroyed at exit.
std::recursive_mutex& TerminalLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// Counts terminal dialogs drawn, so that an outer dialog knows a nested one drew below it.
std::atomic<unsigned> gDialogsDrawn{0};

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Takes ownership of `fd` after closing the descriptor held before; without an argument it
    // just closes.
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// Raw mode for the life of the object, with the signal handlers that restore the terminal.
// Only the outermost dialog on the terminal sets it up; nested ones find it in place.
class RawMode {
  public:
    // Callers must test ok(). On an early return for failure owner_ and ok_ both stay false and
    // Depth() is untouched, which tells the destructor that there is nothing to undo.
    explicit RawMode(int tty) {
        if (Depth() > 0) {
            ok_ = true;
            ++Depth();
            return;
        }
        struct termios saved {};
        if (tcgetattr(tty, &saved) != 0) {
            return;
        }
        int pipeEnds[2];
        // Non-blocking at both ends: the handler's write must not hang, and Byte() empties the
        // read end by reading until read() fails for want of data.
        if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        wakeRead_.Reset(pipeEnds[0]);
        wakeWrite_.Reset(pipeEnds[1]);
        gSignals.tty = tty;
        gSignals.wakeWrite = pipeEnds[1];
        gSignals.saved = saved;
        gSignals.interrupted = 0;
        gSignals.stopped = 0;
        for (size_t i = 0; i < kTerminatingCount; ++i) {
            // Remembered for each signal, because the destructor may put back only those actions
            // that Install() saved.
            installed_[i] = !IsIgnored(kTerminatingSignals[i]);
            if (installed_[i]) {
                Install(kTerminatingSignals[i], OnTerminatingSignal, &gSignals.previous[i]);
            }
        }
        gSignals.stopHandled = !IsIgnored(SIGTSTP);
        if (gSignals.stopHandled) {
            Install(SIGTSTP, OnStopSignal, &gSignals.previousStop);
        }
        // Set before Apply(), so that the destructor removes the handlers and restores the
        // settings even when raw mode could not be entered.
        owner_ = true;
        ++Depth();
        ok_ = Apply();
    }

    ~RawMode() {
        // Holds for a nested dialog, which has ok_ alone, and for the owner even if Apply()
        // failed; these are the cases in which the constructor raised Depth().
        if (ok_ || owner_) {
            --Depth();
        }
        if (!owner_) {
            return;
        }
        // Done while the handlers are still installed: in the reverse order, a signal arriving in
        // between could end the process with the terminal still raw.
        tcsetattr(gSignals.tty, TCSADRAIN, &gSignals.saved);
        for (size_t i = 0; i < kTerminatingCount; ++i) {
            if (installed_[i]) {
                sigaction(kTerminatingSignals[i], &gSignals.previous[i], nullptr);
            }
        }
        if (gSignals.stopHandled) {
            sigaction(SIGTSTP, &gSignals.previousStop, nullptr);
        }
        // The pipe members are closed after this body, so the number is withdrawn first and Wake()
        // cannot write to a descriptor that has been closed or reused.
        gSignals.wakeWrite = -1;
    }

    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    bool ok() const { return ok_; }
    // The read end of the wake-up pipe, -1 in a nested dialog.
    int wake() const { return wakeRead_.get(); }

    // After the process was stopped and continued: raw mode and the stop handler again.
    void Resume() {
        // Cleared before the handler goes back in, so that a new Ctrl-Z arriving right after that
        // is not wiped out.
        gSignals.stopped = 0;
        if (gSignals.stopHandled) {
            // Nothing is saved here: the current action is the default one that OnStopSignal set,
            // and recording it would overwrite the previousStop that the destructor has to
            // restore.
            Install(SIGTSTP, OnStopSignal, nullptr);
        }
        Apply();
    }

  private:
    // No echo and no line editing, Enter as "\r"; Ctrl-C and Ctrl-Z keep their signals.
    static bool Apply() {
        // Starts from the saved settings and not the current ones, so applying it again after a
        // stop gives the same result.
        struct termios raw = gSignals.saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
        // Without IXON, Ctrl-S and Ctrl-Q arrive as bytes, which Read() drops, instead of halting
        // and restarting the output. Without ISTRIP the eighth bit survives, which multibyte
        // characters need.
        raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP));
        // read() returns as soon as one byte is there; time limits are left to poll() in Byte().
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        return tcsetattr(gSignals.tty, TCSADRAIN, &raw) == 0;
    }

    // Dialogs on the terminal now, nested ones counted; guarded by TerminalLock().
    static int& Depth() {
        static int depth = 0;
        return depth;
    }

    // This object set the terminal up and must undo it; false in a nested dialog.
    bool owner_ = false;
    bool ok_ = false;
    bool installed_[kTerminatingCount] = {};
    FileDescriptor wakeRead_;
    FileDescriptor wakeWrite_;
};

// ---------------------------------------------------------------------------------------
// Keys.

struct Key {
    enum class Kind {
        Text,
        Next,
        Previous,
        Enter,
        Escape,
        Backspace,
        Clear,
        EndOfInput,
        Interrupted,
        Stopped,
        Ignored
    };
    // A default Key is Ignored, which is why the reader returns {} for input it drops.
    Kind kind = Kind::Ignored;
    std::string bytes;  // the character typed, in the terminal's encoding
};

// Turns the terminal's bytes into keys. Negative results of Byte() are conditions, not data, so
// they must be tested before a value is used as a byte. One byte of look-ahead in pushedBack_ is
// enough, since a key is finished as soon as one byte too many was read.
class KeyReader {
  public:
    KeyReader(int tty, int wake, UINT codePage) : tty_(tty), wake_(wake), codePage_(codePage) {}

    Key Read() {
        int b = Byte(-1);
        if (b < 0) {
            return Signalled(b);
        }
        switch (b) {
            case 0x1B:
                return Escape();
            case '\t':
                return {Key::Kind::Next, {}};
            case '\r':
            case '\n':
                return {Key::Kind::Enter, {}};
            case 0x7F:
            case 0x08:
                return {Key::Kind::Backspace, {}};
            case 0x15:  // Ctrl-U
                return {Key::Kind::Clear, {}};
            case 0x04:  // Ctrl-D
                return {Key::Kind::EndOfInput, {}};
            default:
                break;
        }
        // The remaining control characters are dropped here, so they do not reach a field as text.
        if (b < 0x20) {
            return {};
        }
        std::string bytes(1, static_cast<char>(b));
        // In UTF-8 the first byte 0xE2 asks for two more, so 0xE2 0x82 0xAC becomes one Text key
        // of three bytes. A character cut short is returned as far as it came; if a signal cut it,
        // the flag is still set and the next Read() reports it.
        for (size_t more = Following(static_cast<unsigned char>(b)); more > 0; --more) {
            int next = Byte(kSequenceMilliseconds);
            if (next < 0) {
                break;
            }
            // For example 0xC3 followed by "a" ends the broken character, and "a" becomes the
            // first byte of the next Read().
            if (codePage_ == CP_UTF8 && (next & 0xC0) != 0x80) {
                pushedBack_ = next;  // not part of this character
                break;
            }
            bytes += static_cast<char>(next);
        }
        return {Key::Kind::Text, bytes};
    }

  private:
    static constexpr int kTimeout = -1;
    static constexpr int kEnd = -2;
    static constexpr int kInterrupt = -3;
    static constexpr int kStop = -4;

    // Whatever is not a signal becomes EndOfInput, a timeout included, so callers keep kTimeout
    // away: Read() waits without limit and Escape() tests for it first.
    Key Signalled(int b) const {
        if (b == kInterrupt) {
            return {Key::Kind::Interrupted, {}};
        }
        if (b == kStop) {
            return {Key::Kind::Stopped, {}};
        }
        return {Key::Kind::EndOfInput, {}};
    }

    // Bytes after the first one that belong to the same character.
    size_t Following(unsigned char first) const {
        // Bytes 0x80 to 0xC1 and 0xF5 upward cannot start a UTF-8 character; they get 0, as ASCII
        // does, and are passed on alone.
        if (codePage_ == CP_UTF8) {
            if (first >= 0xF0 && first <= 0xF4)
                return 3;
            if (first >= 0xE0)
                return first <= 0xEF ? 2 : 0;
            if (first >= 0xC2)
                return 1;
            return 0;
        }
        return IsDBCSLeadByteEx(codePage_, first) != FALSE ? 1 : 0;
    }

    // The Escape key and the arrow keys begin with the same byte and only time tells them apart:
    // if nothing follows within kSequenceMilliseconds, it was the key itself.
    Key Escape() {
        int b = Byte(kSequenceMilliseconds);
        if (b == kTimeout) {
            return {Key::Kind::Escape, {}};
        }
        if (b < 0) {
            return Signalled(b);
        }
        // Two quick presses: the first is reported now and the second is kept as the start of the
        // next Read().
        if (b == 0x1B) {
            pushedBack_ = b;
            return {Key::Kind::Escape, {}};
        }
        if (b != '[' && b != 'O') {
            return {};  // Alt with a key
        }
        // A control sequence: parameters, then a final byte.
        for (int count = 0; count < 16; ++count) {
            int c = Byte(kSequenceMilliseconds);
            if (c < 0) {
                return c == kTimeout ? Key{} : Signalled(c);
            }
            // Bytes outside this range are skipped as parameters, so ESC [ 1 ; 5 A ends at "A" and
            // counts as Previous. An unknown sequence is consumed up to here too, or its tail
            // would be typed into the field.
            if (c >= 0x40 && c <= 0x7E) {
                switch (c) {
                    case 'A':
                    case 'Z':  // Shift-Tab
                        return {Key::Kind::Previous, {}};
                    case 'B':
                        return {Key::Kind::Next, {}};
                    default:
                        return {};
                }
            }
        }
        // No final byte among 16: given up, so that a malformed stream cannot hold the reader
        // here.
        return {};
    }

    // One byte; kTimeout after `milliseconds` (-1: wait), kEnd at the end of input,
    // kInterrupt or kStop when a signal came.
    int Byte(int milliseconds) {
        // The byte pushed back was read earlier than anything still waiting, so it goes first,
        // even before the signal flags.
        if (pushedBack_ >= 0) {
            int b = pushedBack_;
            pushedBack_ = -1;
            return b;
        }
        for (;;) {
            // Tested before each poll(). With the wake pipe, a signal that lands between this test
            // and poll() still leaves a byte there, so poll() returns at once.
            if (gSignals.interrupted != 0) {
                return kInterrupt;
            }
            if (gSignals.stopped != 0) {
                return kStop;
            }
            struct pollfd fds[2] = {{tty_, POLLIN, 0}, {wake_, POLLIN, 0}};
            // A nested dialog has no pipe and polls the terminal alone; a signal then shows as
            // EINTR.
            int n = poll(fds, wake_ >= 0 ? 2 : 1, milliseconds);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return kEnd;
            }
            if (n == 0) {
                return kTimeout;
            }
            if (wake_ >= 0 && (fds[1].revents & POLLIN) != 0) {
                char drain[16];
                while (read(wake_, drain, sizeof drain) > 0) {
                }
                // The byte carries no meaning; going round again tests the flags.
                continue;
            }
            if ((fds[0].revents & POLLIN) == 0) {
                return kEnd;  // hung up or an error
            }
            unsigned char byte = 0;
            ssize_t got = read(tty_, &byte, 1);
            if (got == 1) {
                return byte;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            // Also reached when read() returns 0, the end of input.
            return kEnd;
        }
    }

    int tty_;
    int wake_;
    UINT codePage_;
    int pushedBack_ = -1;
};

// ---------------------------------------------------------------------------------------
// The dialog on the terminal.

class TerminalDialog {
  public:
    TerminalDialog(int tty, RawMode& mode, DialogSession& session, UINT codePage)
        : tty_(tty),
          mode_(mode),
          session_(session),
          codePage_(codePage),
          keys_(tty, mode.wake(), codePage) {}

    // The fields and their Tab order are fixed once, in the order of the first snapshot, from the
    // edits that are visible and enabled then. After that each turn draws the dialog afresh, waits
    // for one key and acts on it.
    void Run() {
        DialogWindow first = session_.Snapshot();
        for (const ControlWindow& c : first.controls) {
            if (c.IsEdit() && c.IsVisible() && c.IsEnabled()) {
                if (c.handle == session_.InitialFocus()) {
                    // The size before push_back is the index this field is about to get. Without a
                    // match the first field is current.
                    current_ = fields_.size();
                }
                fields_.push_back(c.handle);
            }
        }
        for (;;) {
            // Tested before Draw(), so a dialog ended by the last key is not drawn again.
            if (session_.Ended()) {
                break;
            }
            if (!Draw()) {
                break;  // the terminal cannot be written to
            }
            Key key = keys_.Read();
            switch (key.kind) {
                case Key::Kind::Text:
                    Type(key.bytes);
                    break;
                case Key::Kind::Backspace:
                    Erase(false);
                    break;
                case Key::Kind::Clear:
                    Erase(true);
                    break;
                case Key::Kind::Next:
                    if (!fields_.empty()) {
                        current_ = (current_ + 1) % fields_.size();
                    }
                    break;
                case Key::Kind::Previous:
                    if (!fields_.empty()) {
                        // Adding the size first keeps the unsigned value from going below zero:
                        // with 3 fields, from field 0, (0 + 3 - 1) % 3 gives 2.
                        current_ = (current_ + fields_.size() - 1) % fields_.size();
                    }
                    break;
                case Key::Kind::Enter:
                    Press([this] { session_.PressDefault(); });
                    break;
                case Key::Kind::Escape:
                    Press([this] { session_.PressCancel(); });
                    break;
                case Key::Kind::Stopped:
                    mode_.Resume();
                    // Other programs may have written to the terminal meanwhile, so cursorRow_ no
                    // longer tells where the picture is, and Draw() must start a new one.
                    drawn_ = false;
                    break;
                case Key::Kind::EndOfInput:
                case Key::Kind::Interrupted:
                    // No more answers can come: cancel, and leave if that did not end it.
                    session_.PressCancel();
                    Leave();
                    return;
                case Key::Kind::Ignored:
                    break;
            }
        }
        Leave();
    }

  private:
    template <class F>
    void Press(F press) {
        // Read after this dialog's own Draw(), which raises the counter too, so a difference comes
        // from a dialog drawn during press().
        const unsigned before = gDialogsDrawn.load();
        press();
        if (gDialogsDrawn.load() != before) {
            drawn_ = false;  // a nested dialog drew below: start again under it
        }
    }

    // The result points into `now` and lives no longer than it. Null when there is no field or
    // when the current one is gone from the snapshot.
    ControlWindow* CurrentField(DialogWindow& now) {
        if (fields_.empty()) {
            return nullptr;
        }
        for (ControlWindow& c : now.controls) {
            if (c.handle == fields_[current_]) {
                return &c;
            }
        }
        return nullptr;
    }

    void Type(const std::string& bytes) {
        DialogWindow now = session_.Snapshot();
        ControlWindow* field = CurrentField(now);
        if (field == nullptr || (field->style & ES_READONLY) != 0) {
            return;
        }
        // The typed bytes are in the terminal's encoding and the field's text is in the ANSI code
        // page, so they pass through UTF-16.
        std::string ansi = FromWide(CP_ACP, ToWide(codePage_, bytes));
        // Counted in ANSI bytes. A character that does not fit is refused whole, so no half of a
        // double-byte one is stored.
        if (field->text.size() + ansi.size() > kFieldLimit) {
            return;
        }
        session_.SetText(field->handle, field->text + ansi);
    }

    void Erase(bool all) {
        DialogWindow now = session_.Snapshot();
        ControlWindow* field = CurrentField(now);
        if (field == nullptr || field->text.empty() || (field->style & ES_READONLY) != 0) {
            return;
        }
        std::string text = field->text;
        if (all) {
            text.clear();
        } else {
            const char* start = text.c_str();
            // CharPrevA steps back over a whole character: of 3 bytes, a single-byte character and
            // a double-byte one, 1 byte is left.
            text.resize(static_cast<size_t>(CharPrevA(start, start + text.size()) - start));
        }
        session_.SetText(field->handle, text);
    }

    // Counts characters and not bytes, so that a password shows one "*" for a double-byte
    // character.
    static size_t CharacterCount(const std::string& ansi) {
        size_t count = 0;
        for (const char* p = ansi.c_str(); *p != '\0'; p = CharNextA(p)) {
            ++count;
        }
        return count;
    }

    std::u16string Shown(const std::string& ansi) const { return Printable(AnsiToWide(ansi)); }

    size_t Width() const {
        struct winsize size {};
        if (ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
            return size.ws_col;
        }
        return kDefaultWidth;
    }

    Screen Picture() {
        DialogWindow now = session_.Snapshot();
        std::vector<LayoutItem> items;
        std::u16string enterLabel = u"OK";
        std::u16string escapeLabel = u"Cancel";
        for (const ControlWindow& c : now.controls) {
            if (!c.IsVisible()) {
                continue;
            }
            LayoutItem item;
            item.x = c.x;
            item.y = c.y;
            item.cx = c.cx;
            item.cy = c.cy;
            std::u16string label = Shown(c.text);
            if (c.IsStatic() || c.IsGroupBox()) {
                item.kind = LayoutItem::Kind::Label;
                item.text =
                    (c.style & SS_NOPREFIX) != 0 && c.IsStatic() ? label : RemoveMnemonics(label);
            } else if (c.IsEdit()) {
                item.kind = LayoutItem::Kind::Field;
                item.text = c.IsPassword() ? std::u16string(CharacterCount(c.text), u'*') : label;
                // An edit that was disabled at the start is drawn but is not in fields_, so it
                // does not become current.
                item.current = !fields_.empty() && c.handle == fields_[current_];
            } else if (c.IsPushButton()) {
                item.kind = LayoutItem::Kind::Button;
                item.text = RemoveMnemonics(label);
                item.isDefault = c.IsDefaultButton();
                if (item.isDefault) {
                    enterLabel = item.text;
                }
                if (c.id == IDCANCEL) {
                    escapeLabel = item.text;
                }
            } else {
                // Visible controls of other kinds are left out of the picture.
                continue;
            }
            items.push_back(std::move(item));
        }
        std::u16string keys = u"Enter: " + enterLabel + u"   Esc: " + escapeLabel;
        if (fields_.size() > 1) {
            keys += u"   Tab: next field";
        }
        return LayOut(Shown(now.caption), items, keys, Width());
    }

    bool Draw() {
        Screen screen = Picture();
        std::string out;
        // With a different number of lines the old picture could not be covered exactly, so a new
        // one is started.
        if (!drawn_ || screen.lines.size() != lines_) {
            // Start below whatever is on the terminal.
            out += "\r\n";
            gDialogsDrawn.fetch_add(1);
        } else {
            // A zero move must be left out, since terminals take the parameter 0 as 1.
            if (cursorRow_ > 0) {
                out += "\x1b[" + std::to_string(cursorRow_) + "A";
            }
            out += "\r";
        }
        for (size_t i = 0; i < screen.lines.size(); ++i) {
            // Clears the old line first, because the new text may be shorter.
            out += "\x1b[2K";
            out += FromWide(codePage_, screen.lines[i]);
            // No line break after the last line: the cursor has to stay on it for the count below
            // to hold.
            if (i + 1 < screen.lines.size()) {
                out += "\r\n";
            }
        }
        // LayOut() returns at least the caption, its rule, an empty line and the keys line, so
        // this cannot wrap below zero.
        const size_t last = screen.lines.size() - 1;
        if (last > screen.cursorLine) {
            out += "\x1b[" + std::to_string(last - screen.cursorLine) + "A";
        }
        out += "\r";
        if (screen.cursorColumn > 0) {
            out += "\x1b[" + std::to_string(screen.cursorColumn) + "C";
        }
        drawn_ = true;
        lines_ = screen.lines.size();
        cursorRow_ = screen.cursorLine;
        return Write(out);
    }

    void Leave() {
        if (!drawn_) {
            return;
        }
        std::string out;
        const size_t below = lines_ - 1 - cursorRow_;
        if (below > 0) {
            out += "\x1b[" + std::to_string(below) + "B";
        }
        out += "\r\n";
        Write(out);
        drawn_ = false;
    }

    // write() may take only part of the data, so the rest is sent in further calls; false means
    // the terminal took no more.
    bool Write(const std::string& out) {
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = write(tty_, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int tty_;
    RawMode& mode_;
    DialogSession& session_;
    UINT codePage_;
    KeyReader keys_;
    std::vector<HWND> fields_;
    size_t current_ = 0;
    bool drawn_ = false;
    size_t lines_ = 0;
    size_t cursorRow_ = 0;
};

class TerminalFrontEnd : public DialogFrontEnd {
  public:
    // Opens the controlling terminal by name, so the dialog works even if standard input and
    // output are redirected. Fails when the process has no such terminal.
    bool Prepare(const TemplateIdentity&) override {
        tty_.Reset(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
        return tty_.get() >= 0;
    }

    void Run(DialogSession& session) override {
        if (session.Ended()) {
            return;
        }
        // Declared before `mode` and so released after it: the terminal is restored before a
        // dialog of another thread can start.
        std::lock_guard<std::recursive_mutex> one(TerminalLock());
        RawMode mode(tty_.get());
        if (!mode.ok()) {
            return;
        }
        const UINT codePage =
            TerminalCodePage(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
        TerminalDialog(tty_.get(), mode, session, codePage).Run();
    }

  private:
    FileDescriptor tty_;
};

}  // namespace

std::unique_ptr<DialogFrontEnd> MakeTerminalFrontEnd() {
    return std::make_unique<TerminalFrontEnd>();
}

}  // namespace qvx::user
