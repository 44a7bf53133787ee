// Stubs stand in for the part types not built yet: registered before the factory's first use,
// they win over the table's empty rows, and every one of the 128 names then makes a node. A
// file (and process) of its own, since the registry is process-wide.

#include "dsp/patch/J5Part.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

using namespace Olvex::J5M;

TEST(J5PartStubs, StubsFillTheTypesNotBuiltYet)
{
    int stubs = 0;
    for (const J5PartType& t : J5Part::registrationTable())
        if (!t.create)
        {
            J5Part::registerType(t.name, [](xvDSP_Parent* p, xvStreamInfo* i) -> xvDSP* { return new J5Part(p, i); }, t.category);
            ++stubs;
        }
    xvStreamInfo info;
    for (const J5PartType& t : J5Part::registrationTable())
    {
        J5PartSlot slot;
        J5Part::createDSP(slot, t.name, nullptr, &info);
        ASSERT_NE(slot.node, nullptr) << t.name;
        EXPECT_EQ(slot.category, t.category) << t.name;
        EXPECT_EQ(typeid(*slot.node) == typeid(J5Part), !t.create || std::string(t.name) == "J5Part") << t.name;
    }
    RecordProperty("stubs", stubs);
}
