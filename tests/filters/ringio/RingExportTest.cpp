// Both stream-queue libraries export their one buffer twice and keep one buffer each in a process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "kivotest/TestEnv.h"

// Loads each library by its own handle, calls the getter under both exported names and compares
// the pointers, so a library must answer with one buffer however it is asked.
TEST(RingExports, EachLibraryHandsOutItsOneBufferUnderBothNames) {
    using Get = void* (*)();
    void* seen[2] = {};
    int i = 0;
    for (const char* name : {"libringio2.so", "libringio.so"}) {
        void* lib = dlopen((kivo::test::binDir() + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, lib) << dlerror();
        auto plain = reinterpret_cast<Get>(dlsym(lib, "Td_get_ISyncIo"));
        auto under = reinterpret_cast<Get>(dlsym(lib, "_Td_get_ISyncIo"));
        ASSERT_NE(nullptr, plain) << name;
        ASSERT_NE(nullptr, under) << name;
        void* buffer = plain();
        EXPECT_NE(nullptr, buffer);
        EXPECT_EQ(buffer, under());
        EXPECT_EQ(buffer, plain());
        seen[i++] = buffer;
    }
    // Neither library is unloaded, so both buffers still exist here and equal addresses would mean
    // a shared one.
    EXPECT_NE(seen[0], seen[1]);
}
