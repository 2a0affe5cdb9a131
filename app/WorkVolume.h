// Whether the working folder may stay on the volume it was made on. An elevated run protects the folder
// with an access list, which only holds on a local, fixed volume that keeps access lists: on a share the
// server decides what the installer contains when it starts, and FAT keeps no access list at all.
// Portable: the facts come from the held folder's handle (WorkFolder), the decision is made here.
#pragma once

#include <cstdint>

enum class VolumeKind
{
    LocalFixed,
    Removable, // removable media, floppies, optical discs
    Remote,    // a share, WebDAV or any other network redirector
    Other,     // a virtual disk or a device of any other kind
    Unknown,   // the system could not say
};

struct VolumeFacts
{
    VolumeKind eKind;
    bool bAttributesKnown; // the file system's attributes could be read
    bool bPersistentAcls;  // the file system keeps access lists
};

// The kind a volume is of, from the device information the system gives through a handle on it (device
// type and characteristics, as FILE_FS_DEVICE_INFORMATION holds them); bQueried false when it gave none.
VolumeKind ClassifyVolumeDevice(bool bQueried, uint32_t dwDeviceType, uint32_t dwCharacteristics);

enum class WorkVolumeVerdict
{
    Usable,
    UseSystemTemp, // make the working folder again under the system's temp folder
    NoTempFolder,  // even the system's temp folder does not do: start-up ends as without a temp folder
};

// An unelevated run protects nothing, so any volume will do. An elevated one needs a local, fixed volume
// whose file system is known to keep access lists; otherwise it moves to the system's temp folder once
// (bInSystemTemp says it already has).
WorkVolumeVerdict JudgeWorkVolume(const VolumeFacts& facts, bool bElevated, bool bInSystemTemp);
