// The class library's exceptions, string and file helpers, and TDateTime (days since 1899-12-30).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kivo::vcl {

class Exception : public std::exception {
  public:
    explicit Exception(std::string message = {}) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }
    void setMessage(const std::string& m) { message_ = m; }
    const char* what() const noexcept override { return message_.c_str(); }
    virtual std::string ClassName() const { return "Exception"; }

  private:
    std::string message_;
};

#define KIVO_VCL_EXCEPTION(name, base)                           \
    class name : public base {                                   \
      public:                                                    \
        using base::base;                                        \
        std::string ClassName() const override { return #name; } \
    }
KIVO_VCL_EXCEPTION(EAbort, Exception);
KIVO_VCL_EXCEPTION(EConvertError, Exception);
KIVO_VCL_EXCEPTION(EInvalidGraphic, Exception);
KIVO_VCL_EXCEPTION(EInvalidOperation, Exception);
KIVO_VCL_EXCEPTION(EOutOfResources, Exception);
KIVO_VCL_EXCEPTION(EStreamError, Exception);
KIVO_VCL_EXCEPTION(EFOpenError, EStreamError);
KIVO_VCL_EXCEPTION(EFCreateError, EStreamError);
KIVO_VCL_EXCEPTION(EReadError, EStreamError);
KIVO_VCL_EXCEPTION(EWriteError, EStreamError);
KIVO_VCL_EXCEPTION(EStringListError, Exception);
KIVO_VCL_EXCEPTION(EListError, Exception);
KIVO_VCL_EXCEPTION(ERegistryException, Exception);
KIVO_VCL_EXCEPTION(EThread, Exception);
KIVO_VCL_EXCEPTION(EIniFileException, Exception);

// Raises EAbort, the silent exception.
[[noreturn]] void Abort();

std::string IntToStr(int64_t v);
std::string IntToHex(int64_t v, int digits);
// "'x' is not a valid integer value" as EConvertError.
int StrToInt(const std::string& s);
int StrToIntDef(const std::string& s, int def);
double StrToFloat(const std::string& s);
std::string FloatToStr(double v);
std::string Trim(const std::string& s);
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);
int CompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);
// printf-style, as the class library's Format with %d, %s, %x, %f, %g and widths.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
std::string ExtractFilePath(const std::string& path);
std::string ExtractFileDir(const std::string& path);
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);
// The drive of a path as "C:" (letter in upper case); empty for a path without one.
std::string ExtractFileDrive(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);

// Days since 1899-12-30; the fraction is the time of day. Wall time reads the one clock.
class TDateTime {
  public:
    TDateTime() = default;
    TDateTime(double v) : v_(v) {}  // NOLINT: the class library converts freely
    operator double() const { return v_; }
    double Val() const { return v_; }
    std::string DateString() const;
    std::string TimeString() const;
    std::string DateTimeString() const;
    std::string FormatString(const std::string& format) const;

  private:
    double v_ = 0;
};
TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
void DecodeDate(TDateTime d, unsigned short& year, unsigned short& month, unsigned short& day);
void DecodeTime(TDateTime d, unsigned short& hour, unsigned short& min, unsigned short& sec,
                unsigned short& msec);
int DayOfWeek(TDateTime d);  // 1 = Sunday
// yyyy yy mmmm mmm mm m dd d hh h nn n ss s zzz am/pm ampm, quoted text, / and : separators.
std::string FormatDateTime(const std::string& format, TDateTime d);
std::string DateTimeToStr(TDateTime d);
std::string DateToStr(TDateTime d);
std::string TimeToStr(TDateTime d);

}  // namespace kivo::vcl
