// The WDM boards' bus as any process of the machine gets it: the generic board bus asked first holds
// the chips the board's own driver code places, and both are one bus.
#include <algorithm>

#include "WdmGrabFixture.h"
#include "boards/i2c/ChipMap.h"

namespace {

namespace bi = kivo::boards::i2c;

class WdmBoardBus : public WdmGrabFixture {};

TEST_F(WdmBoardBus, TheGenericBusAskedFirstIsTheBoardsOwn) {
    kivo::boards::testing::useBoards(std::string(kOneBox) + kOneCard + "[vga]\nkind=855\nbus=2\nsaa7121=1\n");
    struct Case {
        const char* board;
        std::vector<int> addresses;  // without the box's tuner, whose address follows its module
    };
    for (const Case& c : {Case{"box", {80, 92, 122}}, Case{"card", {122}}, Case{"vga", {33, 68, 96, 122}}}) {
        SCOPED_TRACE(c.board);
        auto b = board(c.board);
        ASSERT_TRUE(b);
        auto generic = bi::boardBus(*b);
        std::vector<int> want = c.addresses;
        if (std::string(c.board) == "box") want.push_back(kivo::boards::wdm::tunerAddress(*b));
        std::sort(want.begin(), want.end());
        std::vector<int> got = generic->addresses();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(want, got);
        EXPECT_EQ(generic, kivo::boards::wdm::boardBus(*b));
    }
}

}  // namespace
