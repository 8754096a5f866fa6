// main() of every test executable: the isolated machine exists before the first test.
#include <gtest/gtest.h>

namespace kivo::test {
void setUpTestDir();
void tearDownTestDir();
}  // namespace kivo::test

int main(int argc, char** argv) {
    kivo::test::setUpTestDir();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    kivo::test::tearDownTestDir();
    return rc;
}
