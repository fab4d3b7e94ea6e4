// The choice of front end, and the front ends for tests and unattended hosts: the hook,
// the in-process script and the script file, with the dialog record they keep.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ansi_text.h"
#include "dialog_script.h"
#include "front_end.h"
#include "qvxwin/codepage.h"
#include "qvxwin/modules.h"

namespace qvx::user {

namespace {

enum class ScriptSource { InProcess, File };

// Process-wide settings of the scripted front ends. Never destroyed: dialogs may be shown
// from module destructors.
struct Settings {
    std::mutex mutex;
    QVXDIALOGHOOK hook = nullptr;
    LPVOID hookContext = nullptr;
    std::optional<ScriptQueue> inProcess;
    bool fileRead = false;
    std::optional<ScriptQueue> file;
    std::string fileError;
    std::string record;

    static Settings& Instance() {
        alignas(Settings) static unsigned char storage[sizeof(Settings)];
        static Settings* settings = new (storage) Settings;
        return *settings;
    }
};

std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

void AppendRecordFile(const std::string& line) {
    const std::string path = Getenv("QVX_DIALOG_RECORD");
    if (path.empty()) {
        return;
    }
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void AppendRecord(const std::string& line) {
    {
        Settings& s = Settings::Instance();
        std::lock_guard<std::mutex> lock(s.mutex);
        AppendRecordLine(&s.record, line);
    }
    AppendRecordFile(line + '\n');
}

void RecordFailure(const TemplateIdentity& identity, const std::string& why) {
    AppendRecord(identity.Display() + " error=" + QuoteForRecord(why) + " result=-1");
}

// Reads the script file once; the caller holds the settings lock.
void LoadScriptFile(Settings& s) {
    if (s.fileRead) {
        return;
    }
    s.fileRead = true;
    const std::string path = Getenv("QVX_DIALOG_SCRIPT");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        s.fileError = "cannot read the dialog script " + path + ": " + std::strerror(errno);
        return;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    ScriptQueue queue;
    std::string error;
    if (!ParseDialogScript(text, &queue.answers, &error)) {
        s.fileError = "dialog script " + path + ", " + error;
        return;
    }
    s.file = std::move(queue);
}

// Remembers what the dialog showed after WM_INITDIALOG and records it with the result.
class RecordingFrontEnd : public DialogFrontEnd {
  public:
    void Finish(const DialogSession& session, INT_PTR result) override {
        (void)session;
        std::string line = shown_.empty() ? std::string("?") : shown_;
        line += " result=" + std::to_string(result);
        if (!notes_.empty()) {
            line += " error=" + QuoteForRecord(notes_);
        }
        AppendRecord(line);
    }

  protected:
    void RememberShown(const DialogSession& session) {
        shown_ = DescribeForRecord(session.Snapshot());
    }
    void Note(const std::string& note) { notes_ += notes_.empty() ? note : "; " + note; }

  private:
    std::string shown_;
    std::string notes_;
};

class ScriptFrontEnd : public RecordingFrontEnd {
  public:
    explicit ScriptFrontEnd(ScriptSource source) : source_(source) {}

    bool Prepare(const TemplateIdentity& identity) override {
        Settings& s = Settings::Instance();
        std::unique_lock<std::mutex> lock(s.mutex);
        std::optional<ScriptQueue>* queue = &s.inProcess;
        if (source_ == ScriptSource::File) {
            LoadScriptFile(s);
            if (!s.file) {
                const std::string why = s.fileError;
                lock.unlock();
                RecordFailure(identity, why);
                return false;
            }
            queue = &s.file;
        }
        if (!*queue || (*queue)->next >= (*queue)->answers.size()) {
            lock.unlock();
            RecordFailure(identity, "the dialog script has no answer left");
            return false;
        }
        answer_ = (*queue)->answers[(*queue)->next++];
        lock.unlock();
        if (!answer_.Matches(identity)) {
            RecordFailure(identity, "the script's line " + std::to_string(answer_.line) +
                                        " answers " + answer_.templateName);
            return false;
        }
        return true;
    }

    void Run(DialogSession& session) override {
        RememberShown(session);
        for (const ScriptAction& action : answer_.actions) {
            if (session.Ended()) {
                return;
            }
            switch (action.kind) {
                case ScriptAction::Kind::SetText:
                    Type(session, action);
                    break;
                case ScriptAction::Kind::Press:
                    session.Press(action.id);
                    break;
                case ScriptAction::Kind::Enter:
                    session.PressDefault();
                    break;
                case ScriptAction::Kind::Escape:
                    session.PressCancel();
                    break;
            }
        }
    }

  private:
    // Only what a person can type into: a visible, enabled, writable edit field.
    void Type(DialogSession& session, const ScriptAction& action) {
        DialogWindow now = session.Snapshot();
        ControlWindow* c = now.FindControl(action.id);
        if (c == nullptr || !c->IsEdit() || !c->IsVisible() || !c->IsEnabled() ||
            (c->style & ES_READONLY) != 0) {
            Note(std::to_string(action.id) + " is no edit field");
            return;
        }
        session.SetText(c->handle, FromWide(CP_ACP, ToWide(CP_UTF8, action.value)));
    }

    ScriptSource source_;
    ScriptAnswer answer_;
};

class HookFrontEnd : public RecordingFrontEnd {
  public:
    HookFrontEnd(QVXDIALOGHOOK hook, LPVOID context) : hook_(hook), context_(context) {}

    bool Prepare(const TemplateIdentity&) override { return true; }

    void Run(DialogSession& session) override {
        RememberShown(session);
        if (!session.Ended()) {
            hook_(session.Handle(), session.Identity().Display().c_str(), context_);
        }
    }

  private:
    QVXDIALOGHOOK hook_;
    LPVOID context_;
};

}  // namespace

std::unique_ptr<DialogFrontEnd> ChooseFrontEnd() {
    {
        Settings& s = Settings::Instance();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.hook != nullptr) {
            return std::make_unique<HookFrontEnd>(s.hook, s.hookContext);
        }
        if (s.inProcess) {
            return std::make_unique<ScriptFrontEnd>(ScriptSource::InProcess);
        }
    }
    if (!Getenv("QVX_DIALOG_SCRIPT").empty()) {
        return std::make_unique<ScriptFrontEnd>(ScriptSource::File);
    }
    const std::string mode = Getenv("QVX_DIALOGS");
    if (mode.empty() || mode == "auto" || mode == "terminal") {
        return MakeTerminalFrontEnd();
    }
    return nullptr;
}

}  // namespace qvx::user

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI QvxSetDialogScript(LPCSTR script) {
    using qvx::user::Settings;
    try {
        std::optional<qvx::user::ScriptQueue> queue;
        if (!qvx::user::ParseScriptQueue(script, &queue)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        Settings& s = Settings::Instance();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.inProcess = std::move(queue);
        s.record.clear();
        return TRUE;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

QVXWIN_EXTERN_C QVXWIN_API void WINAPI QvxSetDialogHook(QVXDIALOGHOOK hook, LPVOID context) {
    using qvx::user::Settings;
    Settings& s = Settings::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hook = hook;
    s.hookContext = hook == nullptr ? nullptr : context;
}

QVXWIN_EXTERN_C QVXWIN_API int WINAPI QvxGetDialogRecord(LPSTR buffer, int bufferMax) {
    using qvx::user::Settings;
    Settings& s = Settings::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    return qvx::user::CopyRecord(s.record, buffer, bufferMax);
}
