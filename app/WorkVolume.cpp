/*
 * Sorts a volume into a kind by device type and characteristic bits, then decides from that kind
 * and the access-list facts whether the working folder may stay; neither function keeps state or
 * asks the system.
 */
#include "app/WorkVolume.h"

namespace
{
// Device types and characteristics as the system reports them for a volume.
constexpr uint32_t kDeviceCdRom = 0x02;
constexpr uint32_t kDeviceCdRomFileSystem = 0x03;
constexpr uint32_t kDeviceDfs = 0x06;
constexpr uint32_t kDeviceDisk = 0x07;
constexpr uint32_t kDeviceDiskFileSystem = 0x08;
constexpr uint32_t kDeviceNetwork = 0x12;
constexpr uint32_t kDeviceNetworkFileSystem = 0x14;
constexpr uint32_t kDeviceDfsFileSystem = 0x35;
constexpr uint32_t kDeviceDfsVolume = 0x36;

constexpr uint32_t kRemovableMedia = 0x01;
constexpr uint32_t kFloppyDiskette = 0x04;
constexpr uint32_t kRemoteDevice = 0x10;
} // namespace

VolumeKind ClassifyVolumeDevice(bool bQueried, uint32_t dwDeviceType, uint32_t dwCharacteristics)
{
    if (!bQueried)
        return VolumeKind::Unknown;
    // Remote first: a redirector may report itself as a disk file system and only mark the volume remote.
    if ((dwCharacteristics & kRemoteDevice) || dwDeviceType == kDeviceNetwork ||
        dwDeviceType == kDeviceNetworkFileSystem || dwDeviceType == kDeviceDfs ||
        dwDeviceType == kDeviceDfsFileSystem || dwDeviceType == kDeviceDfsVolume)
        return VolumeKind::Remote;
    // Tested before the disk types: a stick reporting type 0x07 with bit 0x01 set would otherwise
    // count as LocalFixed.
    if ((dwCharacteristics & (kRemovableMedia | kFloppyDiskette)) || dwDeviceType == kDeviceCdRom ||
        dwDeviceType == kDeviceCdRomFileSystem)
        return VolumeKind::Removable;
    if (dwDeviceType == kDeviceDisk || dwDeviceType == kDeviceDiskFileSystem)
        return VolumeKind::LocalFixed;
    return VolumeKind::Other;
}

WorkVolumeVerdict JudgeWorkVolume(const VolumeFacts& facts, bool bElevated, bool bInSystemTemp)
{
    if (!bElevated)
        return WorkVolumeVerdict::Usable;
    // Missing facts count against the volume: a fixed disk whose attributes could not be read is
    // refused just like FAT.
    if (facts.eKind == VolumeKind::LocalFixed && facts.bAttributesKnown && facts.bPersistentAcls)
        return WorkVolumeVerdict::Usable;
    // A share as TEMP first yields UseSystemTemp; a refusal with bInSystemTemp set yields
    // NoTempFolder, so the move happens once.
    return bInSystemTemp ? WorkVolumeVerdict::NoTempFolder : WorkVolumeVerdict::UseSystemTemp;
}
