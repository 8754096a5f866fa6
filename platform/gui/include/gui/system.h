// Ini files, the registry and threads of the class library, on the Win32 layer's functions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gui/classes.h"
#include "win/registry.h"
#include "win/types.h"

namespace kivo::vcl {

// An ini file through the profile functions (written at once).
class TIniFile : public TObject {
  public:
    explicit TIniFile(const std::string& fileName) : fileName_(fileName) {}
    const std::string& FileName() const { return fileName_; }
    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& def) const;
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    int ReadInteger(const std::string& section, const std::string& ident, int def) const;
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
    void WriteBool(const std::string& section, const std::string& ident, bool value);
    void ReadSection(const std::string& section, TStrings* idents) const;
    void ReadSections(TStrings* sections) const;
    void ReadSectionValues(const std::string& section, TStrings* values) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);
    void UpdateFile() {}

  private:
    std::string fileName_;
};

class TRegistry : public TObject {
  public:
    TRegistry();
    ~TRegistry() override;
    HKEY RootKey() const { return root_; }
    void setRootKey(HKEY k);
    HKEY CurrentKey() const { return current_; }
    std::string CurrentPath() const { return path_; }
    // A leading "\" is from the root, else below the current key.
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool KeyExists(const std::string& key);
    bool DeleteKey(const std::string& key);
    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);
    // ERegistryException when the value is missing or of another type.
    std::string ReadString(const std::string& name);
    void WriteString(const std::string& name, const std::string& value);
    int ReadInteger(const std::string& name);
    void WriteInteger(const std::string& name, int value);
    bool ReadBool(const std::string& name) { return ReadInteger(name) != 0; }
    void WriteBool(const std::string& name, bool v) { WriteInteger(name, v ? 1 : 0); }
    int ReadBinaryData(const std::string& name, void* buffer, int size);
    void WriteBinaryData(const std::string& name, const void* buffer, int size);
    void GetKeyNames(TStrings* names);
    void GetValueNames(TStrings* names);

  private:
    HKEY root_;
    HKEY current_ = nullptr;
    std::string path_;
};

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Execute runs on its own thread. Synchronize runs a method on the UI thread and waits (the UI
// thread handles it whenever it reads its queue). Suspend takes effect at the thread's next
// Synchronize, Queue, Sleep or CheckSuspended, never while it may hold a lock of its own.
class TThread : public TObject {
  public:
    explicit TThread(bool CreateSuspended);
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    void Start() { Resume(); }
    void Resume();
    void Suspend();
    bool Suspended() const;
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    // Waits for Execute to end; the UI thread keeps handling Synchronize calls meanwhile.
    int WaitFor();
    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void setFreeOnTerminate(bool f) { freeOnTerminate_ = f; }
    TThreadPriority Priority() const { return priority_; }
    void setPriority(TThreadPriority p) { priority_ = p; }
    DWORD ThreadID() const { return threadId_; }
    int ReturnValue() const { return returnValue_; }
    bool Finished() const { return finished_.load(); }
    // Runs on the UI thread once Execute has ended.
    TNotifyEvent OnTerminate;

  protected:
    virtual void Execute() = 0;
    void Synchronize(const std::function<void()>& method);
    void Queue(const std::function<void()>& method);
    // Sleeps on the one clock; a suspension point.
    void Sleep(unsigned ms);
    // Waits here while the thread is suspended.
    void CheckSuspended();
    void setReturnValue(int v) { returnValue_ = v; }

  private:
    void run();
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    bool freeOnTerminate_ = false;
    bool started_ = false;
    TThreadPriority priority_ = tpNormal;
    DWORD threadId_ = 0;
    int returnValue_ = 0;
};

}  // namespace kivo::vcl
