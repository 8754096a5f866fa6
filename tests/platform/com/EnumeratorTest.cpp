// The shared enumerator shape: batches, the fetched-count rule, positions of clones, items that cannot
// be handed out.
#include <cwchar>
#include <string>
#include <vector>

#include "ComTest.h"
#include "com/enumerator.h"
#include "com/moniker.h"

namespace {

using kivo::com::ComPtr;

// "x" stands for an item that cannot be handed out (out of memory).
bool copyText(const std::wstring& item, LPOLESTR* out) {
    // Refuses before anything is allocated, so the caller has nothing to free for such an item.
    if (item == L"x") return false;
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc((item.size() + 1) * sizeof(WCHAR)));
    // The count takes in the terminator, as the allocation does, so the text can be read as a C
    // string.
    std::wmemcpy(*out, item.c_str(), item.size() + 1);
    return true;
}
using TextEnum = kivo::com::ListEnumerator<IEnumString, std::wstring, LPOLESTR, copyText>;

// Gives the tests a list of texts behind IEnumString and a way to read a batch back as plain
// strings.
class Enumerator : public ComTest {
  protected:
    static ComPtr<IEnumString> over(std::vector<std::wstring> items) {
        return kivo::com::makeListEnumerator<TextEnum>(std::move(items));
    }
    // Next(count) as the texts handed out, with the result.
    static std::vector<std::wstring> next(IEnumString* e, ULONG count, HRESULT* hr) {
        // One slot more than asked for, so data() points at real storage even when count is 0.
        std::vector<LPOLESTR> raw(count + 1, nullptr);
        // Starts at a number none of these batches reaches, so it shows if Next leaves the count
        // unset.
        ULONG fetched = 99;
        *hr = e->Next(count, raw.data(), &fetched);
        std::vector<std::wstring> texts;
        // Ownership of each text passes to the caller: it is copied, then freed by the counterpart
        // of the CoTaskMemAlloc in copyText.
        for (ULONG i = 0; i < fetched; ++i) {
            texts.emplace_back(raw[i]);
            CoTaskMemFree(raw[i]);
        }
        return texts;
    }
};

TEST_F(Enumerator, BatchesComeInOrderAndAShortOneSaysSo) {
    ComPtr<IEnumString> e = over({L"a", L"b", L"c"});
    HRESULT hr = E_FAIL;
    EXPECT_EQ(next(e.get(), 2, &hr), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(hr, S_OK);
    // One item is left for a request of two, so S_FALSE comes with "c"; the call after it gets
    // nothing and the same result.
    EXPECT_EQ(next(e.get(), 2, &hr), (std::vector<std::wstring>{L"c"}));
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_TRUE(next(e.get(), 1, &hr).empty());
    EXPECT_EQ(hr, S_FALSE);
}

TEST_F(Enumerator, OnlyASingleItemMayGoWithoutTheFetchedCount) {
    ComPtr<IEnumString> e = over({L"a", L"b"});
    LPOLESTR out[2] = {};
    EXPECT_EQ(e->Next(2, out, nullptr), E_POINTER);
    EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
    // Still yields "a", which shows that the two refused calls above did not move the position.
    ASSERT_EQ(e->Next(1, out, nullptr), S_OK);
    EXPECT_STREQ(out[0], L"a");
    CoTaskMemFree(out[0]);
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);
}

TEST_F(Enumerator, ClonesStartWhereTheOriginalStandsAndMoveOnTheirOwn) {
    ComPtr<IEnumString> e = over({L"a", L"b", L"c"});
    EXPECT_EQ(e->Skip(1), S_OK);
    ComPtr<IEnumString> copy;
    ASSERT_EQ(e->Clone(copy.getAddressOf()), S_OK);
    HRESULT hr = E_FAIL;
    EXPECT_EQ(next(copy.get(), 2, &hr), (std::vector<std::wstring>{L"b", L"c"}));
    EXPECT_EQ(next(e.get(), 1, &hr), (std::vector<std::wstring>{L"b"}));
    // The position is 2 of 3 after one skipped and one fetched item, so Skip(5) runs out after one
    // step and stops at the end.
    EXPECT_EQ(e->Skip(5), S_FALSE);
    EXPECT_TRUE(next(e.get(), 1, &hr).empty());
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(next(e.get(), 1, &hr), (std::vector<std::wstring>{L"a"}));
}

TEST_F(Enumerator, AnItemThatCannotBeHandedOutEndsTheBatchThere) {
    ComPtr<IEnumString> e = over({L"a", L"x", L"c"});
    HRESULT hr = E_FAIL;
    // What was handed out before the failing item is kept, and the batch counts as short, not as
    // an error.
    EXPECT_EQ(next(e.get(), 3, &hr), (std::vector<std::wstring>{L"a"}));
    EXPECT_EQ(hr, S_FALSE);
    // The position stays on it: it is not lost, and Skip passes it.
    EXPECT_TRUE(next(e.get(), 1, &hr).empty());
    EXPECT_EQ(e->Skip(1), S_OK);
    EXPECT_EQ(next(e.get(), 1, &hr), (std::vector<std::wstring>{L"c"}));
}

}  // namespace
