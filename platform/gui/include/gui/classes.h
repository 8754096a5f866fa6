// The class library's base classes: objects, components with owners, streams and string lists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/sysutils.h"

namespace kivo::vcl {

// The virtual destructor lets an object be deleted through a TObject pointer and makes the type
// polymorphic, which the dynamic_cast in InheritsFrom needs.
class TObject {
  public:
    virtual ~TObject() = default;
    // The run-time class name (the most derived class, without namespaces).
    virtual std::string ClassName() const;
    template <class T>
    bool InheritsFrom() const {
        // On a pointer a failed dynamic_cast yields null instead of throwing, so the result is
        // true for T itself and for classes publicly derived from it.
        return dynamic_cast<const T*>(this) != nullptr;
    }
    // Runs the message map's handler for a message (a TMessage), else DefaultHandler.
    virtual void Dispatch(void* Message) { DefaultHandler(Message); }
    // The end of the chain: a message that no override takes is dropped here without an error.
    virtual void DefaultHandler(void*) {}
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
  public:
    virtual void Assign(TPersistent* Source);
};

// Owns the components given it as owner; deleting the owner deletes them (last first).
class TComponent : public TPersistent {
  public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    // A copy would hold the same pointers in components_, and two owners would then each delete
    // the same components.
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }
    intptr_t Tag() const { return tag_; }
    void setTag(intptr_t t) { tag_ = t; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int i) const;
    int ComponentIndex() const;
    TComponent* FindComponent(const std::string& name) const;
    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);
    bool Destroying() const { return destroying_; }

  protected:
    // Called on the owner when a component it owns goes away.
    virtual void Notification(TComponent*, bool /*removing*/) {}

  private:
    TComponent* owner_ = nullptr;
    std::string name_;
    intptr_t tag_ = 0;
    // Plain pointers, although the owner deletes what they point to: erasing an entry frees
    // nothing by itself.
    std::vector<TComponent*> components_;
    bool destroying_ = false;
};

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };
// The low byte is zero, so fmCreate looks like fmOpenRead to a test of the access bits. Share
// flags may be added (fmCreate | fmShareDenyNone is 0xFF40), so it is the high byte that tells a
// create from an open.
constexpr unsigned short fmCreate = 0xFF00;
// Zero, so no bit test can find it: compare the low two bits as a number instead. Share flags lie
// in other bits, as in fmOpenReadWrite | fmShareDenyWrite, which is 0x0022.
constexpr unsigned short fmOpenRead = 0x0000;
constexpr unsigned short fmOpenWrite = 0x0001;
constexpr unsigned short fmOpenReadWrite = 0x0002;
constexpr unsigned short fmShareDenyNone = 0x0040;
constexpr unsigned short fmShareDenyWrite = 0x0020;

// A concrete stream supplies Read, Write and Seek; Position and setPosition are built on Seek, so
// the base keeps no position of its own.
class TStream : public TObject {
  public:
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    // EReadError / EWriteError when not all bytes move.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    int64_t CopyFrom(TStream* source, int64_t count);
    // A move by zero bytes leaves the stream where it is, so this relies on each override of Seek
    // returning the resulting offset from the start.
    int64_t Position() { return Seek(0, soFromCurrent); }
    void setPosition(int64_t p) { Seek(p, soFromBeginning); }
    virtual int64_t Size();
    // The base ignores the request without an error; TMemoryStream and TFileStream override it.
    virtual void setSize(int64_t) {}
    // The rest of the stream from the position.
    std::string ReadAll();
};

class TMemoryStream : public TStream {
  public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void setSize(int64_t n) override;
    // Points into the vector's own storage, so growing, clearing or loading the stream can leave
    // it dangling: fetch it again afterwards. For an empty stream it may be null or not, so test
    // Size() rather than the pointer.
    void* Memory() { return data_.data(); }
    void Clear();
    void LoadFromStream(TStream* s);
    void SaveToStream(TStream* s);
    // EFOpenError / EFCreateError.
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path);

  private:
    std::vector<char> data_;
    // A byte offset kept apart from data_, so resizing the vector does not move it by itself.
    int64_t pos_ = 0;
};

// Paths as the platform takes them (drive letters, backslashes, any case).
class TFileStream : public TStream {
  public:
    TFileStream(const std::string& path, unsigned short mode);
    ~TFileStream() override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void setSize(int64_t n) override;

  private:
    // Minus one stands for no open file, because 0 is a valid descriptor.
    int fd_ = -1;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Add, Insert and IndexOf are virtual so that TStringList can put its own order and duplicate
// rules behind the same calls.
class TStrings : public TPersistent {
  public:
    int Count() const { return static_cast<int>(items_.size()); }
    // EStringListError "List index out of bounds (i)".
    const std::string& Strings(int i) const;
    const std::string& operator[](int i) const { return Strings(i); }
    void setStrings(int i, const std::string& s);
    TObject* Objects(int i) const;
    void setObjects(int i, TObject* o);
    virtual int Add(const std::string& s);
    int AddObject(const std::string& s, TObject* o);
    virtual void Insert(int i, const std::string& s);
    void Delete(int i);
    void Clear();
    void Exchange(int a, int b);
    void Move(int from, int to);
    virtual int IndexOf(const std::string& s) const;
    int IndexOfName(const std::string& name) const;
    std::string Text() const;
    void setText(const std::string& t);
    std::string CommaText() const;
    void setCommaText(const std::string& t);
    std::string Names(int i) const;
    std::string Values(const std::string& name) const;
    void setValues(const std::string& name, const std::string& value);
    void AddStrings(const TStrings* other);
    void Assign(TPersistent* Source) override;
    // A count and not a flag, so that pairs can nest: two calls raise updating_ to 2, and each
    // needs its own EndUpdate.
    void BeginUpdate() { ++updating_; }
    void EndUpdate();
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;
    void LoadFromStream(TStream* s);
    void SaveToStream(TStream* s) const;
    std::vector<std::string> ToVector() const;

    // Empty until assigned, and calling an empty std::function throws std::bad_function_call, so
    // it has to be tested before it is fired.
    TNotifyEvent OnChange;

  protected:
    void changed();
    // Text and object share one entry, so moving or exchanging entries keeps each pair together.
    struct Item {
        std::string text;
        // Not owned by the entry: destroying an Item leaves the object alive, and whoever made it
        // must free it.
        TObject* object = nullptr;
    };
    std::vector<Item> items_;
    int updating_ = 0;
    bool dirty_ = false;
};

class TStringList : public TStrings {
  public:
    bool Sorted() const { return sorted_; }
    void setSorted(bool s);
    TDuplicates Duplicates() const { return dup_; }
    // Only stores the rule; strings already in the list are not checked against it.
    void setDuplicates(TDuplicates d) { dup_ = d; }
    bool CaseSensitive() const { return caseSensitive_; }
    // Only stores the flag and moves no item, so choose it before filling a list that is to be
    // sorted.
    void setCaseSensitive(bool c) { caseSensitive_ = c; }
    int Add(const std::string& s) override;
    void Insert(int i, const std::string& s) override;
    int IndexOf(const std::string& s) const override;
    bool Find(const std::string& s, int& index) const;
    void Sort();

  private:
    int compare(const std::string& a, const std::string& b) const;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates dup_ = dupIgnore;
};

}  // namespace kivo::vcl
