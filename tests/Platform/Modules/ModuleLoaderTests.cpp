/*
 * Checks that a component's entry is found by module and symbol name, that asking twice gives the
 * same address, and that a failure names the module and the reason.
 */
#include "Platform/Modules/ModuleLoader.h"

#include <gtest/gtest.h>

TEST(ModuleLoader, GivesTheEntryOfAComponentAndTheSameOneAgain)
{
    void* first = Modules::entry("vantorelle-text", "vantorelleTextComponent");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Modules::entry("vantorelle-text", "vantorelleTextComponent"), first);
}

TEST(ModuleLoader, SaysWhyAComponentCannotBeUsed)
{
    struct Case {
        const char* module;
        const char* symbol;
        const char* reason;
    };
    // One case fails at finding the library, the other at finding the symbol in a library that the
    // test above loads.
    for (const Case& c : { Case { "vantorelle-nothing", "entry", "libvantorelle-nothing.so was not found" },
             Case { "vantorelle-text", "noSuchEntry", "it has no noSuchEntry" } }) {
        try {
            Modules::entry(c.module, c.symbol);
            ADD_FAILURE() << c.module << " " << c.symbol << " loaded";
        } catch (const Modules::LoadError& error) {
            EXPECT_EQ(error.module(), QString::fromUtf8(c.module));
            EXPECT_EQ(error.reason(), QString::fromUtf8(c.reason));
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(c.reason)) << error.what();
        }
    }
}
