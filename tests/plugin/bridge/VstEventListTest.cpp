#include "plugin/bridge/VstEventList.h"

#include <gtest/gtest.h>

#include <vector>

using ZntBridge::VstEventList;

TEST(VstEventList, CapacityGrowsInStepsOf32)
{
    const struct
    {
        int request;
        int expected;
    } cases[] = {{1, 32}, {31, 32}, {32, 64}, {256, 288}, {0, 0}};
    for (const auto& c : cases)
    {
        VstEventList list;
        list.ensureSize(c.request);
        EXPECT_EQ(list.getNumAllocated(), c.expected) << "room for " << c.request;
    }
}

TEST(VstEventList, The289thEventGrowsTheListTo320AndKeepsTheFirst288)
{
    VstEventList list;
    list.ensureSize(256);
    const unsigned char note[] = {0x90, 60, 100};
    std::vector<VstEvent*> records;
    for (int i = 0; i < 288; ++i)
        list.addEvent(note, 3, i);
    for (int i = 0; i < 288; ++i)
        records.push_back(list.getEvents()->events[i]);
    EXPECT_EQ(list.getNumAllocated(), 288);

    list.addEvent(note, 3, 5);
    EXPECT_EQ(list.getNumAllocated(), 320);
    EXPECT_EQ(list.getEvents()->numEvents, 289);
    for (int i = 0; i < 288; ++i)
        ASSERT_EQ(list.getEvents()->events[i], records[static_cast<size_t>(i)]) << "record " << i << " was replaced";
    EXPECT_EQ(list.getEvents()->events[287]->deltaFrames, 287);
}

TEST(VstEventList, LongMessagesBecomeSysexAndReusedRecordsFreeTheirBytes)
{
    VstEventList list;
    list.ensureSize(1);
    // Not a sysex status: any message longer than 4 bytes is carried as a dump.
    const unsigned char six[] = {0x90, 1, 2, 3, 4, 5};
    list.addEvent(six, 6, 7);
    auto* sysex = reinterpret_cast<VstMidiSysexEvent*>(list.getEvents()->events[0]);
    EXPECT_EQ(sysex->type, kVstSysExType);
    EXPECT_EQ(sysex->byteSize, 48);
    EXPECT_EQ(sysex->dumpBytes, 6);
    EXPECT_EQ(sysex->deltaFrames, 7);
    EXPECT_EQ(sysex->flags, 0);
    ASSERT_NE(sysex->sysexDump, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(sysex->sysexDump, sysex->sysexDump + 6),
              std::vector<unsigned char>(std::begin(six), std::end(six)));

    // The next block reuses the record for a note: it is a MIDI event again (the sanitizer
    // build reports the dump if it were not freed).
    list.clear();
    const unsigned char note[] = {0x80, 60, 0};
    list.addEvent(note, 3, 2);
    const auto* midi = reinterpret_cast<const VstMidiEvent*>(list.getEvents()->events[0]);
    EXPECT_EQ(midi->type, kVstMidiType);
    EXPECT_EQ(midi->byteSize, 32);
    EXPECT_EQ(midi->deltaFrames, 2);
    EXPECT_EQ(static_cast<unsigned char>(midi->midiData[0]), 0x80);
    EXPECT_EQ(midi->midiData[3], 0);
    EXPECT_EQ(list.getNumUsed(), 1);

    // A sysex left in a record is freed with the list.
    list.clear();
    list.addEvent(six, 6, 0);
}

TEST(VstEventList, FreeEventsEmptiesEverything)
{
    VstEventList list;
    const unsigned char note[] = {0x90, 60, 100};
    list.addEvent(note, 3, 0);
    list.freeEvents();
    EXPECT_EQ(list.getEvents(), nullptr);
    EXPECT_EQ(list.getNumAllocated(), 0);
    list.addEvent(note, 3, 0);
    EXPECT_EQ(list.getNumAllocated(), 32);
}
