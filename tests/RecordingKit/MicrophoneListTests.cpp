#include "Platform/Audio/FakeCaptureDevices.h"
#include "RecordingKit/MicrophoneList.h"

#include <QSet>
#include <QSignalSpy>

#include <unordered_set>

#include <gtest/gtest.h>

using Microphone = MicrophoneList::Microphone;

TEST(MicrophoneList, FollowsTheDevicesAndSignalsOnlyARealChange)
{
    auto devices = std::make_shared<Audio::FakeCaptureDevices>();
    devices->setMicrophones({ { "usb", "Desk Mic" } });
    MicrophoneList list(devices);
    QSignalSpy changes(&list, &MicrophoneList::microphonesChanged);
    EXPECT_EQ(list.microphones(), (QList<Microphone> { { "usb", "Desk Mic" } }));

    // Two devices of one name stay two, told apart by their identifiers; names are kept as given.
    devices->setMicrophones({ { "usb", "Desk Mic" }, { "usb-2", "Desk Mic" }, { "bt", "<b>Head</b>set \uFFFD" } });
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(list.microphones().size(), 3);
    EXPECT_EQ(list.microphones()[2].name, QStringLiteral("<b>Head</b>set \uFFFD"));
    EXPECT_TRUE(list.contains("usb-2"));

    // Another kind of device came or went: the same list, no signal.
    devices->setMicrophones(devices->microphones());
    EXPECT_EQ(changes.count(), 1);

    devices->setMicrophones({ { "usb-2", "Desk Mic" } });
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(list.contains("usb"));

    // The check before a recording asks afresh, not the list.
    devices->connected = { "usb" };
    EXPECT_TRUE(list.isConnected("usb"));
    EXPECT_FALSE(list.isConnected("usb-2"));
}

TEST(MicrophoneList, WithoutASoundSystemThereAreNoMicrophones)
{
    MicrophoneList list(nullptr);
    EXPECT_TRUE(list.microphones().isEmpty());
    EXPECT_FALSE(list.contains("usb"));
    EXPECT_FALSE(list.isConnected("usb"));
}

TEST(MicrophoneList, MicrophonesAreKeysOverBothMembers)
{
    // Two devices of one name, and one device renamed, are three keys; the same pair again is none more.
    const QList<Microphone> seen = { { "usb", "Desk Mic" }, { "usb-2", "Desk Mic" }, { "usb", "Desk Mic (2)" },
        { "usb", "Desk Mic" } };
    const QSet<Microphone> qtSet(seen.begin(), seen.end());
    const std::unordered_set<Microphone> stdSet(seen.begin(), seen.end());
    EXPECT_EQ(qtSet.size(), 3);
    EXPECT_EQ(stdSet.size(), 3u);
    EXPECT_TRUE(qtSet.contains(Microphone { "usb-2", "Desk Mic" }));
    EXPECT_EQ(qHash(Microphone { "usb", "Desk Mic" }, 7), qHash(Microphone { "usb", "Desk Mic" }, 7));
}
