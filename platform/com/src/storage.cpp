// Streams and storages: memory streams, and IStorage over compound files written as a whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "com/bstr.h"
#include "com/combase.h"
#include "com/enumerator.h"
#include "com/runtime.h"
#include "com/storage.h"
#include "docfile.h"
#include "internal.h"
#include "win/clock.h"
#include "win/files.h"

namespace kivo::com {
namespace {

using detail::DocState;
using detail::Node;

// Access and sharing are small numbers packed into the mode, not separate flags, so each is masked
// out and compared whole. A mode of 0x12 gives access 2 (STGM_READWRITE) and share 0x10
// (STGM_SHARE_EXCLUSIVE).
constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;

FILETIME nowFileTime() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return ft;
}

// STGM_READ is 0, so no bit can be tested for it; reading is allowed in whatever is not
// write-only.
bool canRead(DWORD mode) {
    return (mode & kAccessMask) != STGM_WRITE;
}
// The access value 3 is neither of the two writing modes, so it counts as not writable here.
bool canWrite(DWORD mode) {
    return (mode & kAccessMask) == STGM_WRITE || (mode & kAccessMask) == STGM_READWRITE;
}

// The state of one open compound file.
struct FileDoc : DocState {
    std::string path;
    // The mode the file itself was created or opened with. It decides whether the document may be
    // written to disk, while each stream or storage object carries its own mode for its own calls.
    DWORD mode = 0;
    bool transacted = false;
    // The live tree that open objects read and change. In transacted mode it runs ahead of the
    // committed tree until a Commit, and Revert replaces it.
    std::shared_ptr<Node> root;
    std::shared_ptr<Node> committed;  // transacted: what the file holds

    // Builds the complete file image in memory before touching the disk, so running out of memory
    // there leaves the old file as it was. Once the document is shared between objects, the caller
    // must hold its mutex, because the whole tree is walked.
    HRESULT save() {
        std::vector<BYTE> bytes;
        try {
            bytes = detail::writeCompoundFile(*root);
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        // A new file beside the old one, renamed over it: a crash never leaves half a file.
        std::string tmp = path + ".~kivo" + std::to_string(getpid());
        // O_TRUNC matters when a temporary file of the same name was left behind: its old bytes
        // must not trail after the new ones.
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return errnoResult(errno);
        size_t done = 0;
        // One write may take fewer bytes than asked, so the loop goes on from where the last one
        // stopped. A signal that interrupts the call before anything was written just repeats it.
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Kept before the cleanup, since close and unlink may overwrite errno and the
                // caller would then get the wrong reason.
                int e = errno;
                ::close(fd);
                ::unlink(tmp.c_str());
                return errnoResult(e);
            }
            done += static_cast<size_t>(n);
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            ::unlink(tmp.c_str());
            return STG_E_WRITEFAULT;
        }
        if (::rename(tmp.c_str(), path.c_str()) != 0) {
            int e = errno;
            ::unlink(tmp.c_str());
            return errnoResult(e);
        }
        return S_OK;
    }

    // Turns the errno of a failed open, write or rename in save() into a storage error. ENOENT
    // becomes "path not found" and not "file not found", because save() creates its file, so a
    // missing name can only mean a missing directory.
    static HRESULT errnoResult(int e) {
        switch (e) {
            case EACCES:
            case EPERM:
            case EROFS:
                return STG_E_ACCESSDENIED;
            case ENOENT:
            case ENOTDIR:
                return STG_E_PATHNOTFOUND;
            case ENOSPC:
            case EDQUOT:
                return STG_E_MEDIUMFULL;
            default:
                return STG_E_WRITEFAULT;
        }
    }
};

// A seek position over the bytes of one node. The bytes belong to the node and are shared by all
// clones, while position, mode and generation belong to the object. The calls that touch the node
// take the document's mutex, then check the generation, then the access mode where it matters.
class StreamImpl final : public UnknownImpl<IStream> {
  public:
    StreamImpl(std::shared_ptr<DocState> doc, std::shared_ptr<Node> node, DWORD mode, uint64_t pos = 0)
        : doc_(std::move(doc)),
          node_(std::move(node)),
          mode_(mode),
          generation_(doc_->generation),
          pos_(pos) {
        // CreateStream, OpenStream and Clone construct this object while they already hold the
        // same mutex, so the mutex has to let one thread lock it more than once.
        std::lock_guard lock(doc_->mutex);
        // This count is what makes an element exclusive: the storage refuses to open, replace,
        // rename, move or destroy an element while it is above zero. A stream and one clone make
        // 2, and both must be released before the element is free again.
        ++node_->openCount;
    }

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        if (!canRead(mode_)) return STG_E_ACCESSDENIED;
        const auto& data = node_->data;
        // Reading at or past the end gives 0 bytes and still succeeds; testing the position first
        // also keeps the subtraction from wrapping. With 10 bytes of data and the position at 8, a
        // request for 5 yields 2 and moves the position to 10.
        uint64_t n = pos_ >= data.size() ? 0 : std::min<uint64_t>(cb, data.size() - pos_);
        if (n) std::memcpy(pv, data.data() + pos_, n);
        pos_ += n;
        if (pcbRead) *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    }
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        if (!canWrite(mode_)) return STG_E_ACCESSDENIED;
        // An empty write does not lengthen the stream, even when the position lies beyond its end.
        if (cb == 0) return S_OK;
        auto& data = node_->data;
        // The sum is taken in 64 bits. At position 4294967290 a write of 5 bytes ends exactly at
        // the limit and passes, while one of 10 is refused before anything changes.
        if (pos_ + cb > kMaxSize) return STG_E_MEDIUMFULL;
        try {
            // A position past the end leaves a gap, which is filled with zeros. With 10 bytes of
            // data, a write of 5 at position 20 makes the size 25, and bytes 10 to 19 read as
            // zero.
            if (pos_ + cb > data.size()) data.resize(pos_ + cb, 0);
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        std::memcpy(data.data() + pos_, pv, cb);
        pos_ += cb;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }
    // Moves only this object's position. A target past the end is allowed and changes no data:
    // Read then returns nothing, and Write fills the gap.
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        int64_t base;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<int64_t>(pos_);
                break;
            case STREAM_SEEK_END:
                base = static_cast<int64_t>(node_->data.size());
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        int64_t target;
        // The move is signed, so both an overflowing sum and a target before the start are
        // refused, and the position stays put. From an end of 10, a move of -4 lands on 6, and a
        // move of -11 fails.
        if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
        pos_ = static_cast<uint64_t>(target);
        if (newPos) newPos->QuadPart = pos_;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        if (!canWrite(mode_)) return STG_E_ACCESSDENIED;
        if (size.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
        try {
            // Growth is filled with zeros. The position is left alone, so after a cut it may lie
            // beyond the new end.
            node_->data.resize(size.QuadPart, 0);
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }
    // Copies from the current position and moves it along by what was read. The mutex is taken by
    // each Read and not held while the destination writes, so the destination may belong to
    // another document.
    STDMETHODIMP CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead) pcbRead->QuadPart = 0;
        if (pcbWritten) pcbWritten->QuadPart = 0;
        if (!dest) return STG_E_INVALIDPOINTER;
        uint64_t left = cb.QuadPart, read = 0, written = 0;
        BYTE buf[16384];
        while (left > 0) {
            ULONG got = 0;
            HRESULT hr = Read(buf, static_cast<ULONG>(std::min<uint64_t>(left, sizeof buf)), &got);
            if (FAILED(hr)) return hr;
            // The source ended before the requested count; that is success, and the counts tell
            // how much was copied. A caller can thus pass a huge count to copy all that is left.
            if (got == 0) break;
            read += got;
            ULONG put = 0;
            hr = dest->Write(buf, got, &put);
            written += put;
            if (FAILED(hr)) {
                if (pcbRead) pcbRead->QuadPart = read;
                if (pcbWritten) pcbWritten->QuadPart = written;
                return hr;
            }
            left -= got;
        }
        if (pcbRead) pcbRead->QuadPart = read;
        if (pcbWritten) pcbWritten->QuadPart = written;
        return S_OK;
    }
    // A stream is never transacted by itself: its storage commits it.
    STDMETHODIMP Commit(DWORD) override {
        std::lock_guard lock(doc_->mutex);
        return check();
    }
    STDMETHODIMP Revert() override {
        std::lock_guard lock(doc_->mutex);
        return check();
    }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    STDMETHODIMP Stat(STATSTG* st, DWORD flag) override {
        if (!st) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        std::memset(st, 0, sizeof *st);
        // A stream made by createMemoryStream has no name, so its pwcsName stays null even when
        // the caller asks for names.
        if (!(flag & STATFLAG_NONAME) && !node_->name.empty()) {
            st->pwcsName = detail::taskMemString(node_->name);
            if (!st->pwcsName) return STG_E_INSUFFICIENTMEMORY;
        }
        st->type = STGTY_STREAM;
        st->cbSize.QuadPart = node_->data.size();
        st->grfMode = mode_;
        return S_OK;
    }
    // The clone starts at the same position and then moves by itself, but it works on the same
    // node, so what is written through one is seen through the other.
    STDMETHODIMP Clone(IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        auto* c = new (std::nothrow) StreamImpl(doc_, node_, mode_, pos_);
        if (!c) return E_OUTOFMEMORY;
        c->generation_ = generation_;
        *out = c;
        return S_OK;
    }

  private:
    // Once the last object on the node is gone, the count is back at zero and the storage will
    // open the element again.
    ~StreamImpl() override {
        std::lock_guard lock(doc_->mutex);
        --node_->openCount;
    }
    // The document's generation goes up when the root is reverted or released. A stream opened at
    // generation 3 fails with STG_E_REVERTED once the document is at 4; its node stays in memory
    // through the shared pointer, but is no longer part of the live tree.
    HRESULT check() const { return doc_->generation == generation_ ? S_OK : STG_E_REVERTED; }

    static constexpr uint64_t kMaxSize = 0xFFFFFFFFull;  // version-3 files hold 32-bit stream sizes

    // Must be declared before generation_, because members are initialised in order of declaration
    // and the constructor reads the generation through this pointer.
    std::shared_ptr<DocState> doc_;
    std::shared_ptr<Node> node_;
    DWORD mode_;
    uint64_t generation_;
    uint64_t pos_;
};

// Clears the whole structure first, so a caller that passes withName as false gets a null
// pwcsName. StorageImpl::Stat does so and sets the name itself, since the root reports its path
// and not its node's name.
void fillStat(const Node& n, STATSTG* st, bool withName, DWORD mode) {
    std::memset(st, 0, sizeof *st);
    if (withName) st->pwcsName = detail::taskMemString(n.name);
    st->type = n.isStorage ? STGTY_STORAGE : STGTY_STREAM;
    st->cbSize.QuadPart = n.isStorage ? 0 : n.data.size();
    st->mtime = n.mtime;
    st->ctime = n.ctime;
    st->grfMode = mode;
    st->clsid = n.clsid;
    st->grfStateBits = n.stateBits;
}

bool copyStat(const std::shared_ptr<Node>& item, STATSTG* out) {
    fillStat(*item, out, true, 0);
    return true;
}
using StatEnumerator =
    ListEnumerator<IEnumSTATSTG, std::shared_ptr<Node>, STATSTG, copyStat, STG_E_INVALIDPOINTER>;

// Checks the mode for CreateStream and OpenStream before either looks at the tree. Streams must be
// opened exclusively, which is what the open count enforces, and STGM_CREATE has a meaning only
// when creating.
HRESULT checkStreamMode(DWORD mode, bool create) {
    if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
    if ((mode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
    if (mode & (STGM_TRANSACTED | STGM_DELETEONRELEASE | STGM_PRIORITY | STGM_CONVERT))
        return STG_E_INVALIDFUNCTION;
    if (!create && (mode & STGM_CREATE)) return STG_E_INVALIDFLAG;
    return S_OK;
}

// A view on one storage node of the tree. Objects for substorages share the document with the root
// object, so all of them change the same tree under one mutex. The root object controls the
// document's life: it alone can revert the tree, and its release ends the use of everything still
// open below it.
class StorageImpl final : public UnknownImpl<IStorage> {
  public:
    StorageImpl(std::shared_ptr<FileDoc> doc, std::shared_ptr<Node> node, DWORD mode, bool isRoot)
        : doc_(std::move(doc)),
          node_(std::move(node)),
          mode_(mode),
          isRoot_(isRoot),
          generation_(doc_->generation) {
        std::lock_guard lock(doc_->mutex);
        ++node_->openCount;
    }

    STDMETHODIMP CreateStream(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2, IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (!name) return STG_E_INVALIDNAME;
        if (r1 || r2) return STG_E_INVALIDPARAMETER;
        if (HRESULT hr = checkStreamMode(mode, true); FAILED(hr)) return hr;
        if (!canWrite(mode)) return STG_E_INVALIDFLAG;
        if (!detail::isValidElementName(name)) return STG_E_INVALIDNAME;
        std::lock_guard lock(doc_->mutex);
        // Creating an element changes this storage, so the storage itself must be writable,
        // whatever mode was asked for the new stream.
        if (HRESULT hr = checkWritable(); FAILED(hr)) return hr;
        auto it = find(name);
        if (it != node_->children.end()) {
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            // Checked before the erase: an object that is still open would otherwise go on writing
            // to a node no longer in the tree. The old element may be a stream or a storage;
            // either is replaced.
            if ((*it)->openCount > 0) return STG_E_ACCESSDENIED;
            node_->children.erase(it);
        }
        auto child = std::make_shared<Node>();
        child->name = name;
        node_->children.push_back(child);
        touch();
        *out = new (std::nothrow) StreamImpl(doc_, child, mode);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP OpenStream(const OLECHAR* name, void* r1, DWORD mode, DWORD r2, IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (!name) return STG_E_INVALIDNAME;
        if (r1 || r2) return STG_E_INVALIDPARAMETER;
        if (HRESULT hr = checkStreamMode(mode, false); FAILED(hr)) return hr;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        // A child cannot gain write access that its parent was not opened with. Reading is not
        // checked against the parent in this way.
        if (canWrite(mode) && !canWrite(mode_)) return STG_E_ACCESSDENIED;
        auto it = find(name);
        // The name alone is not enough: a storage under that name counts as not found here, just
        // as OpenStorage does not find a stream.
        if (it == node_->children.end() || (*it)->isStorage) return STG_E_FILENOTFOUND;
        if ((*it)->openCount > 0) return STG_E_ACCESSDENIED;  // opened exclusively already
        *out = new (std::nothrow) StreamImpl(doc_, *it, mode);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP CreateStorage(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2, IStorage** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (!name) return STG_E_INVALIDNAME;
        if (r1 || r2) return STG_E_INVALIDPARAMETER;
        // A new storage must be writable, or nothing could ever be put into it through this
        // object.
        if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE || !canWrite(mode)) return STG_E_INVALIDFLAG;
        if (!detail::isValidElementName(name)) return STG_E_INVALIDNAME;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = checkWritable(); FAILED(hr)) return hr;
        auto it = find(name);
        if (it != node_->children.end()) {
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            if ((*it)->openCount > 0) return STG_E_ACCESSDENIED;
            node_->children.erase(it);
        }
        auto child = std::make_shared<Node>();
        child->name = name;
        child->isStorage = true;
        child->ctime = child->mtime = nowFileTime();
        node_->children.push_back(child);
        touch();
        *out = new (std::nothrow) StorageImpl(doc_, child, mode, false);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                             IStorage** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (!name) return STG_E_INVALIDNAME;
        if (priority || exclude || reserved) return STG_E_INVALIDPARAMETER;
        if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE || (mode & STGM_CREATE)) return STG_E_INVALIDFLAG;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        if (canWrite(mode) && !canWrite(mode_)) return STG_E_ACCESSDENIED;
        auto it = find(name);
        if (it == node_->children.end() || !(*it)->isStorage) return STG_E_FILENOTFOUND;
        // Like streams, a substorage can be held by one object at a time; a second open is refused
        // until the first is released.
        if ((*it)->openCount > 0) return STG_E_ACCESSDENIED;
        *out = new (std::nothrow) StorageImpl(doc_, *it, mode, false);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Copies this storage's elements (less the excluded kinds and names), its class and state bits.
    STDMETHODIMP CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* dest) override {
        if (!dest || (ciidExclude && !rgiidExclude)) return STG_E_INVALIDPOINTER;
        bool skipStorages = false, skipStreams = false;
        // IID_IStorage leaves out all substorages and IID_IStream all streams directly in this
        // storage. Other IIDs have no effect.
        for (DWORD i = 0; i < ciidExclude; ++i) {
            skipStorages = skipStorages || rgiidExclude[i] == IID_IStorage;
            skipStreams = skipStreams || rgiidExclude[i] == IID_IStream;
        }
        std::shared_ptr<Node> snapshot;
        {
            // The lock covers only the making of the snapshot. The calls on the destination below
            // run without it, on a copy that no other thread can change.
            std::lock_guard lock(doc_->mutex);
            if (HRESULT hr = check(); FAILED(hr)) return hr;
            if (!canRead(mode_)) return STG_E_ACCESSDENIED;
            snapshot = node_->deepCopy();  // the destination may be inside this storage
        }
        std::vector<std::wstring> excluded;
        for (SNB p = snbExclude; p && *p; ++p) excluded.emplace_back(*p);
        // Setting the class comes first, so a destination that refuses changes fails before any
        // element has been copied.
        HRESULT hr = dest->SetClass(snapshot->clsid);
        if (SUCCEEDED(hr)) hr = dest->SetStateBits(snapshot->stateBits, 0xFFFFFFFFu);
        if (FAILED(hr)) return hr;
        // Elements are added to what the destination already has, and one of the same name is
        // replaced. The exclusions apply to this level only; below it copyElement takes
        // everything. A failure midway leaves the elements copied so far in place.
        for (const auto& child : snapshot->children) {
            if ((child->isStorage && skipStorages) || (!child->isStorage && skipStreams)) continue;
            if (std::any_of(excluded.begin(), excluded.end(),
                            [&](const std::wstring& n) { return detail::equalsNoCaseWide(n, child->name); }))
                continue;
            if (HRESULT r = copyElement(*child, child->name, dest); FAILED(r)) return r;
        }
        return S_OK;
    }
    STDMETHODIMP MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* newName,
                               DWORD flags) override {
        if (!name || !newName) return STG_E_INVALIDNAME;
        if (!dest) return STG_E_INVALIDPOINTER;
        if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
        std::shared_ptr<Node> snapshot;
        {
            std::lock_guard lock(doc_->mutex);
            // A move takes the element away from this storage and so needs write access; a copy
            // only needs a storage that has not been reverted.
            if (HRESULT hr = flags == STGMOVE_MOVE ? checkWritable() : check(); FAILED(hr)) return hr;
            auto it = find(name);
            if (it == node_->children.end()) return STG_E_FILENOTFOUND;
            if ((*it)->openCount > 0) return STG_E_ACCESSDENIED;
            snapshot = (*it)->deepCopy();
        }
        if (HRESULT hr = copyElement(*snapshot, newName, dest); FAILED(hr)) return hr;
        return flags == STGMOVE_MOVE ? DestroyElement(name) : S_OK;
    }
    // Writes the file: at once in direct mode, and in transacted mode what was changed since the last commit.
    STDMETHODIMP Commit(DWORD) override {
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        // A document opened for reading has nothing to write, and committing it succeeds.
        if (!canWrite(doc_->mode)) return S_OK;
        // The tree is written from the document's root, so a commit on a substorage writes the
        // whole file as well.
        HRESULT hr = doc_->save();
        // A deep copy, so that later edits of the live tree do not reach into the state that
        // Revert goes back to. It is replaced only after the file was really written.
        if (SUCCEEDED(hr) && doc_->transacted) doc_->committed = doc_->root->deepCopy();
        return hr;
    }
    STDMETHODIMP Revert() override {
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        // Only the root of a transacted document has a committed tree to return to; anywhere else
        // the call succeeds and changes nothing.
        if (!isRoot_ || !doc_->transacted) return S_OK;
        // Everything opened since the last commit is reverted with the tree.
        doc_->root = doc_->committed->deepCopy();
        // This object stays usable after the revert, so it moves over to the new root node and is
        // counted there, to match the decrement in its destructor.
        node_ = doc_->root;
        ++node_->openCount;
        // Raising the generation cuts off every other object of the document; taking the new value
        // keeps this one valid. From 4, the document and this root go to 5, while open children
        // stay at 4 and fail their check.
        generation_ = ++doc_->generation;
        return S_OK;
    }
    STDMETHODIMP EnumElements(DWORD r1, void* r2, DWORD r3, IEnumSTATSTG** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (r1 || r2 || r3) return STG_E_INVALIDPARAMETER;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        std::vector<std::shared_ptr<Node>> items;
        // Each node is copied, so the enumerator shows names and sizes as they were at this call,
        // even if elements are renamed, written or destroyed while the caller steps through it.
        for (const auto& c : node_->children) items.push_back(std::make_shared<Node>(*c));
        *out = makeListEnumerator<StatEnumerator>(std::move(items)).detach();
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP DestroyElement(const OLECHAR* name) override {
        if (!name) return STG_E_INVALIDNAME;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = checkWritable(); FAILED(hr)) return hr;
        auto it = find(name);
        if (it == node_->children.end()) return STG_E_FILENOTFOUND;
        if ((*it)->openCount > 0) return STG_E_ACCESSDENIED;
        node_->children.erase(it);
        touch();
        return S_OK;
    }
    STDMETHODIMP RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override {
        if (!oldName || !newName) return STG_E_INVALIDNAME;
        if (!detail::isValidElementName(newName)) return STG_E_INVALIDNAME;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = checkWritable(); FAILED(hr)) return hr;
        auto it = find(oldName);
        if (it == node_->children.end()) return STG_E_FILENOTFOUND;
        auto other = find(newName);
        // Names are compared without regard to case, so renaming "Data" to "DATA" finds the
        // element itself. That is allowed; only a different element with the new name is a
        // conflict.
        if (other != node_->children.end() && other != it) return STG_E_FILEALREADYEXISTS;
        if ((*it)->openCount > 0) return STG_E_ACCESSDENIED;
        (*it)->name = newName;
        touch();
        return S_OK;
    }
    STDMETHODIMP SetElementTimes(const OLECHAR* name, const FILETIME* c, const FILETIME*,
                                 const FILETIME* m) override {
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = checkWritable(); FAILED(hr)) return hr;
        // Without a name the times go to this storage itself, otherwise to the named child.
        Node* target = node_.get();
        if (name) {
            auto it = find(name);
            if (it == node_->children.end()) return STG_E_FILENOTFOUND;
            target = it->get();
        }
        if (!target->isStorage) return S_OK;  // the file keeps no times for streams
        // A null time means that it is to be left as it is.
        if (c) target->ctime = *c;
        if (m) target->mtime = *m;
        return S_OK;
    }
    STDMETHODIMP SetClass(REFCLSID clsid) override {
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = checkWritable(); FAILED(hr)) return hr;
        node_->clsid = clsid;
        return S_OK;
    }
    STDMETHODIMP SetStateBits(DWORD bits, DWORD mask) override {
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = checkWritable(); FAILED(hr)) return hr;
        // Only bits set in the mask change. Stored bits 0xF3 with bits 0x05 and mask 0x0F become
        // 0xF5.
        node_->stateBits = (node_->stateBits & ~mask) | (bits & mask);
        return S_OK;
    }
    STDMETHODIMP Stat(STATSTG* st, DWORD flag) override {
        if (!st) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(doc_->mutex);
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        fillStat(*node_, st, false, mode_);
        if (!(flag & STATFLAG_NONAME)) {
            // The root node is called "Root Entry" inside the file, but callers are given the path
            // of the file instead.
            std::wstring name = isRoot_ ? utf8ToWide(doc_->path) : node_->name;
            st->pwcsName = detail::taskMemString(name);
            if (!st->pwcsName) return STG_E_INSUFFICIENTMEMORY;
        }
        return S_OK;
    }

  private:
    // Releasing a substorage only frees its element to be opened again. Releasing a transacted
    // root writes nothing, so changes since the last Commit are lost.
    ~StorageImpl() override {
        std::lock_guard lock(doc_->mutex);
        --node_->openCount;
        if (!isRoot_) return;
        // The root going away ends the file: a direct-mode file gets its last writes, and every
        // child still open is reverted.
        if (generation_ == doc_->generation && !doc_->transacted && canWrite(doc_->mode)) doc_->save();
        ++doc_->generation;
    }
    // Writes one element (a stream, or a storage with everything below it) into dest through its interface.
    static HRESULT copyElement(const Node& n, const std::wstring& name, IStorage* dest) {
        if (!n.isStorage) {
            ComPtr<IStream> s;
            HRESULT hr =
                dest->CreateStream(name.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s);
            if (FAILED(hr)) return hr;
            size_t done = 0;
            while (done < n.data.size()) {
                // Streams go over in pieces of at most 1 MiB, which also keeps the count within a
                // ULONG. A stream of 2.5 MiB takes two full pieces and one of half a MiB.
                ULONG chunk = static_cast<ULONG>(std::min<size_t>(n.data.size() - done, 1u << 20));
                ULONG written = 0;
                hr = s->Write(n.data.data() + done, chunk, &written);
                if (FAILED(hr)) return hr;
                // A destination that reports success but takes nothing would keep this loop
                // running forever.
                if (written == 0) return STG_E_WRITEFAULT;
                done += written;
            }
            return S_OK;
        }
        ComPtr<IStorage> sub;
        HRESULT hr = dest->CreateStorage(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                         0, &sub);
        if (SUCCEEDED(hr)) hr = sub->SetClass(n.clsid);
        if (SUCCEEDED(hr)) hr = sub->SetStateBits(n.stateBits, 0xFFFFFFFFu);
        // Children are copied while the new substorage is still open, and the first failure stops
        // the rest. Both that storage and each stream are released on return, so the destination
        // no longer counts them as open.
        for (const auto& child : n.children) {
            if (FAILED(hr)) break;
            hr = copyElement(*child, child->name, sub.get());
        }
        return hr;
    }
    HRESULT check() const { return generation_ == doc_->generation ? S_OK : STG_E_REVERTED; }
    // Tests the generation before the access mode, so a reverted object reports STG_E_REVERTED
    // whatever mode it has.
    HRESULT checkWritable() const {
        if (HRESULT hr = check(); FAILED(hr)) return hr;
        return canWrite(mode_) ? S_OK : STG_E_ACCESSDENIED;
    }
    // Returns the end iterator when there is no match. The result is only good while the mutex is
    // held and until the list of children changes. As creating and renaming look names up here,
    // two elements cannot differ by case alone.
    std::vector<std::shared_ptr<Node>>::iterator find(std::wstring_view name) {
        return std::find_if(node_->children.begin(), node_->children.end(),
                            [&](const auto& c) { return detail::equalsNoCaseWide(c->name, name); });
    }
    // Called after an element was added, removed or renamed: stamps this storage and also the root
    // of the document.
    void touch() {
        if (node_->isStorage && !isRoot_) node_->mtime = nowFileTime();
        doc_->root->mtime = nowFileTime();
    }

    std::shared_ptr<FileDoc> doc_;
    std::shared_ptr<Node> node_;
    DWORD mode_;
    bool isRoot_;
    uint64_t generation_;
};

// Reads the file to its end in one go and closes it again; nothing stays open or locked
// afterwards. Bytes already in the output are dropped once the file is known to be a regular one.
HRESULT readWholeFile(const std::string& path, std::vector<BYTE>* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return STG_E_FILENOTFOUND;
        if (errno == ENOTDIR) return STG_E_PATHNOTFOUND;
        if (errno == EACCES || errno == EPERM) return STG_E_ACCESSDENIED;
        return STG_E_READFAULT;
    }
    struct stat st {};
    // Opening a directory for reading can succeed on POSIX systems, so the kind of file has to be
    // checked after the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return STG_E_ACCESSDENIED;
    }
    out->clear();
    BYTE buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return STG_E_READFAULT;
        }
        if (n == 0) break;
        out->insert(out->end(), buf, buf + n);
    }
    ::close(fd);
    return S_OK;
}

// Turns a wide Windows-style name into a path for the system calls. Callers treat an empty result
// as a name that cannot be used.
std::string hostPath(const WCHAR* name) {
    return kivo::win::toHostPath(wideToUtf8(name));
}

}  // namespace

// Gives the stream a document of its own, with no file behind it, so its mutex and generation are
// shared only with its clones. The bytes are taken over from the argument; the result is null if
// the stream object cannot be allocated.
ComPtr<IStream> createMemoryStream(std::vector<BYTE> initial) {
    auto node = std::make_shared<Node>();
    node->data = std::move(initial);
    ComPtr<IStream> s;
    s.attach(new (std::nothrow)
                 StreamImpl(std::make_shared<DocState>(), node, STGM_READWRITE | STGM_SHARE_EXCLUSIVE));
    return s;
}

// Works on a clone, so the caller's seek position does not move. A null stream, or one that cannot
// be cloned or rewound, gives an empty result, and a read error ends the copy with what was read
// so far.
std::vector<BYTE> streamContents(IStream* stream) {
    std::vector<BYTE> out;
    if (!stream) return out;
    ComPtr<IStream> clone;
    if (FAILED(stream->Clone(&clone))) return out;
    LARGE_INTEGER zero{};
    if (FAILED(clone->Seek(zero, STREAM_SEEK_SET, nullptr))) return out;
    BYTE buf[16384];
    ULONG got = 0;
    while (SUCCEEDED(clone->Read(buf, sizeof buf, &got)) && got > 0) out.insert(out.end(), buf, buf + got);
    return out;
}

}  // namespace kivo::com

using namespace kivo::com;

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL, LPSTREAM* ppstm) {
    if (!ppstm) return E_INVALIDARG;
    *ppstm = nullptr;
    if (hGlobal) return E_INVALIDARG;  // only streams on fresh memory: there are no global memory handles
    *ppstm = createMemoryStream().detach();
    return *ppstm ? S_OK : E_OUTOFMEMORY;
}

// Creates the document in memory, writes it out and hands back its root. The checks on arguments
// come before any access to the disk, so a bad call leaves an existing file untouched.
HRESULT StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen) {
    if (!ppstgOpen) return STG_E_INVALIDPOINTER;
    *ppstgOpen = nullptr;
    if (reserved) return STG_E_INVALIDPARAMETER;
    if (!pwcsName || !*pwcsName) return STG_E_INVALIDNAME;
    if ((grfMode & kAccessMask) == kAccessMask || !canWrite(grfMode)) return STG_E_INVALIDFLAG;
    if (grfMode & (STGM_CONVERT | STGM_PRIORITY | STGM_SIMPLE | STGM_DELETEONRELEASE))
        return STG_E_INVALIDFLAG;
    bool transacted = (grfMode & STGM_TRANSACTED) != 0;
    // Direct mode is accepted only with exclusive sharing; a transacted document may ask for any
    // sharing mode.
    if (!transacted && (grfMode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
    std::string path = hostPath(pwcsName);
    if (path.empty()) return STG_E_INVALIDNAME;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // An existing file is replaced only when STGM_CREATE asks for it, and only if it is a
        // regular file.
        if (!(grfMode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
        if (!S_ISREG(st.st_mode)) return STG_E_ACCESSDENIED;
    }
    auto doc = std::make_shared<FileDoc>();
    doc->path = path;
    doc->mode = grfMode;
    doc->transacted = transacted;
    doc->root = std::make_shared<Node>();
    doc->root->name = L"Root Entry";
    doc->root->isStorage = true;
    doc->root->mtime = nowFileTime();
    // The empty document is written at once, in transacted mode too. The file therefore exists as
    // soon as this call succeeds, and a path that cannot be written fails here and not at the
    // first Commit.
    if (HRESULT hr = doc->save(); FAILED(hr)) return hr;
    // The empty tree just written is the first state that Revert can go back to.
    if (transacted) doc->committed = doc->root->deepCopy();
    *ppstgOpen = new (std::nothrow) StorageImpl(doc, doc->root, grfMode, true);
    return *ppstgOpen ? S_OK : E_OUTOFMEMORY;
}

// Loads the whole file into a tree and works on that from then on. Later changes to the file by
// others are not seen, and the file is next touched when the document is saved.
HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen) {
    if (!ppstgOpen) return STG_E_INVALIDPOINTER;
    *ppstgOpen = nullptr;
    if (reserved || pstgPriority || snbExclude) return STG_E_INVALIDPARAMETER;
    if (!pwcsName || !*pwcsName) return STG_E_INVALIDNAME;
    if ((grfMode & kAccessMask) == kAccessMask ||
        (grfMode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE)))
        return STG_E_INVALIDFLAG;
    bool transacted = (grfMode & STGM_TRANSACTED) != 0;
    // Only direct mode with write access demands exclusive use; a file opened just for reading may
    // be shared.
    if (!transacted && canWrite(grfMode) && (grfMode & kShareMask) != STGM_SHARE_EXCLUSIVE)
        return STG_E_INVALIDFLAG;
    std::string path = hostPath(pwcsName);
    if (path.empty()) return STG_E_FILENOTFOUND;
    std::vector<BYTE> bytes;
    if (HRESULT hr = readWholeFile(path, &bytes); FAILED(hr)) return hr;
    auto doc = std::make_shared<FileDoc>();
    doc->path = path;
    doc->mode = grfMode;
    doc->transacted = transacted;
    doc->root = std::make_shared<Node>();
    // A file that cannot be parsed fails here, before any storage object exists, and the
    // half-filled document is simply dropped.
    if (HRESULT hr = detail::readCompoundFile(bytes, doc->root.get()); FAILED(hr)) return hr;
    if (transacted) doc->committed = doc->root->deepCopy();
    *ppstgOpen = new (std::nothrow) StorageImpl(doc, doc->root, grfMode, true);
    return *ppstgOpen ? S_OK : E_OUTOFMEMORY;
}

// Looks only at the start of the file, so S_OK says that the signature matches and not that the
// rest can be read. S_FALSE is also a success code, so callers must compare with S_OK and not use
// SUCCEEDED.
HRESULT StgIsStorageFile(const WCHAR* pwcsName) {
    if (!pwcsName) return STG_E_INVALIDNAME;
    std::string path = hostPath(pwcsName);
    if (path.empty()) return STG_E_FILENOTFOUND;
    std::ifstream in(path, std::ios::binary);
    if (!in) return STG_E_FILENOTFOUND;
    BYTE head[512] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A file shorter than the buffer is no error: the number of bytes really read is passed along,
    // 0 for an empty file.
    return detail::isCompoundFileSignature(head, static_cast<size_t>(in.gcount())) ? S_OK : S_FALSE;
}
