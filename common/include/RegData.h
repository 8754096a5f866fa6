// Registry setting objects: one open key below HKEY_LOCAL_MACHINE and the named settings that load from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr int UNSET_INT_MARKER = 1234567;
inline constexpr const char* UNSET_TEXT_MARKER = "__kivo";

// One registry key as the setting objects see it; slot order is shared by every deliverable.
class I_HKLM_RegDataRW {
  public:
    virtual bool readInt(const char* name, int* value) = 0;
    virtual bool writeInt(const char* name, int value) = 0;
    virtual int readString(const char* name, char* buffer, int bufferSize) = 0;
    virtual bool writeString(const char* name, const char* text) = 0;
    virtual bool readBinary(const char* name, void* buffer, int size) = 0;
    virtual bool writeBinary(const char* name, const void* buffer, int size) = 0;
    virtual bool isOpened() = 0;
    virtual bool deleteValue(const char* name) = 0;
    // As readBinary, but answers the number of bytes read (0 when nothing was read), so that a
    // caller can tell a stored value shorter than its buffer.
    virtual int readBinaryCount(const char* name, void* buffer, int size) = 0;
    virtual ~I_HKLM_RegDataRW() = default;
};

class RegistryKeyAccessor;

// One key below HKEY_LOCAL_MACHINE, opened once by the constructor: mode 1 read-only, any other
// mode for writing (created with its missing parents). An unopened key fails every operation.
class HKLM_RegDataRW : public I_HKLM_RegDataRW {
  public:
    HKLM_RegDataRW(const char* keyPath, int mode);
    ~HKLM_RegDataRW() override;
    HKLM_RegDataRW(const HKLM_RegDataRW&) = delete;
    HKLM_RegDataRW& operator=(const HKLM_RegDataRW&) = delete;

    bool readInt(const char* name, int* value) override;
    bool writeInt(const char* name, int value) override;
    // Zero-fills bufferSize bytes and copies at most bufferSize - 1 characters plus the terminator.
    int readString(const char* name, char* buffer, int bufferSize) override;
    bool writeString(const char* name, const char* text) override;
    bool readBinary(const char* name, void* buffer, int size) override;
    bool writeBinary(const char* name, const void* buffer, int size) override;
    bool isOpened() override;
    bool deleteValue(const char* name) override;
    int readBinaryCount(const char* name, void* buffer, int size) override;

  private:
    std::unique_ptr<RegistryKeyAccessor> registry_;
    bool opened_ = false;
};

// Integer setting interface; slot order is shared by every deliverable.
class ISetting {
  public:
    virtual int getValue() = 0;
    virtual void setValue(int v) = 0;
    virtual int getDefaultValue() = 0;
    virtual void revertValue() = 0;
    virtual void commitValue() = 0;
    virtual const char* getName() = 0;
    virtual int getPreviousValue() = 0;
    virtual void setDefaultValue(int v) = 0;
    virtual int getUnsetMarker() = 0;
    virtual ~ISetting() = default;
};

// A named integer with a default, the value before its last change (for undo) and an unset marker.
class IntRegData : public ISetting {
  public:
    IntRegData(const char* name, int defaultValue, int unsetMarker = UNSET_INT_MARKER);

    int getValue() override;
    void setValue(int v) override;
    int getDefaultValue() override;
    void revertValue() override;
    void commitValue() override;
    // Null when built without a name.
    const char* getName() override;
    int getPreviousValue() override;
    void setDefaultValue(int v) override;
    int getUnsetMarker() override;

    bool load(I_HKLM_RegDataRW* key);
    bool save(I_HKLM_RegDataRW* key);

  private:
    std::optional<std::string> name_;
    int value_;
    int defaultValue_;
    int previousValue_;
    int unsetMarker_;
};

// Text setting interface; slot order is shared by every deliverable.
class IStringSetting {
  public:
    virtual const char* getValue() = 0;
    virtual void setValue(const char* text) = 0;
    virtual const char* getDefaultValue() = 0;
    virtual const char* getName() = 0;
    virtual const char* getUnsetMarker() = 0;
    virtual ~IStringSetting() = default;
};

// A named text with a default and an unset marker; each text is an owned copy (null when absent).
class StringRegData : public IStringSetting {
  public:
    // Longest text a load reads (the buffer's size, terminator included).
    static constexpr int LOAD_BUFFER_SIZE = 1024;

    StringRegData(const char* name, const char* defaultValue, const char* unsetMarker = UNSET_TEXT_MARKER);

    const char* getValue() override;
    void setValue(const char* text) override;
    const char* getDefaultValue() override;
    const char* getName() override;
    const char* getUnsetMarker() override;

    bool load(I_HKLM_RegDataRW* key);
    bool save(I_HKLM_RegDataRW* key);

  private:
    std::optional<std::string> name_;
    std::optional<std::string> value_;
    std::optional<std::string> defaultValue_;
    std::optional<std::string> unsetMarker_;
};

// A named binary value of fixed size (window-position records), zero-filled, without default.
class BinaryRegData {
  public:
    BinaryRegData(const char* name, int size);
    BinaryRegData(const BinaryRegData& other);
    BinaryRegData& operator=(const BinaryRegData& other);

    bool load(I_HKLM_RegDataRW* key);
    bool save(I_HKLM_RegDataRW* key);
    void* getData();
    void setData(const void* source);
    int getSize() const { return size_; }
    const char* getName() const { return name_.c_str(); }

  private:
    std::string name_;
    std::unique_ptr<unsigned char[]> data_;
    int size_;
};
