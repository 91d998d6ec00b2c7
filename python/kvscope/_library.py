"""Loads the SDK's shared libraries with ctypes and declares their exports.

Search order: $KVSCOPE_LIB_DIR, then the folder beside this package, then
the system's loader path. Each library is loaded by its soname
(libNAME.so.0), so the versioned install and the build tree both work."""

import ctypes
import os

from .errors import LibraryNotFound

SONAME = "lib{}.so.0"
PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

u8p = ctypes.POINTER(ctypes.c_uint8)
u16p = ctypes.POINTER(ctypes.c_uint16)
u32p = ctypes.POINTER(ctypes.c_uint32)
i16p = ctypes.POINTER(ctypes.c_int16)
u16, u32, dbl = ctypes.c_uint16, ctypes.c_uint32, ctypes.c_double


class ReadControl(ctypes.Structure):
    """The 28-byte record that describes one readout (kv_records.h)."""

    _fields_ = [
        ("ChannelMask", ctypes.c_uint16),
        ("TimeBaseIndex", ctypes.c_uint16),
        ("TriggerSource", ctypes.c_uint16),
        ("TriggerPosition", ctypes.c_uint16),
        ("Application", ctypes.c_uint8 * 8),
        ("ReadLength", ctypes.c_uint32),
        ("ReadProgress", ctypes.c_uint32),
        ("AltMode", ctypes.c_int16),
        ("RawAllChannels", ctypes.c_int16),
    ]


class ChannelTriggerSettings(ctypes.Structure):
    """The 60-byte input configuration passed by value (kv_records.h)."""

    _fields_ = [
        ("ChannelOn", ctypes.c_uint32 * 4),
        ("VoltDivIndex", ctypes.c_uint16 * 4),
        ("SwitchFlag", ctypes.c_uint16 * 4),
        ("ControlFlag", ctypes.c_uint32 * 4),
        ("TriggerSource", ctypes.c_uint16),
        ("Reserved1", ctypes.c_uint16),
        ("TriggerControlFlag", ctypes.c_uint32),
        ("AltMode", ctypes.c_uint16),
        ("Reserved2", ctypes.c_uint16),
    ]


assert ctypes.sizeof(ReadControl) == 28 and ctypes.sizeof(ChannelTriggerSettings) == 60

RC = ctypes.POINTER(ReadControl)
READOUT = [u32, u16p, u16p, u16p, u16p, RC]

# Name, result type, argument types. One row per export the package calls;
# USB names first, LAN twins after.
SIGNATURES = {
    "KVHardDll": [
        ("dsoKVSearchDevice", u16, [i16p]),
        ("dsoKVDeviceConnect", u16, [u32]),
        ("dsoKVReadCalibrationData", u16, [u32, u16p, u16]),
        ("dsoKVSetCHAndTrigger", u16, [u32, ChannelTriggerSettings]),
        ("dsoKVSetCHPos", u16, [u32, u16p, u16, u16, u16]),
        ("dsoKVSetVTriggerLevel", u16, [u32, u32, u16]),
        ("dsoKVSetSampleRate", u16, [u32, u16, u32]),
        ("dsoKVSetHTriggerLength", u16, [u32, u32, u16, u16, u16]),
        ("dsoKVSetTriggerAndSyncOutput", u16, [u32, u16, u32, u16, u32, u32, u32, u32, u32]),
        ("dsoKVStartCollectData", u16, [u32]),
        ("dsoKVStartTrigger", u16, [u32]),
        ("dsoKVForceTrigger", u32, [u32]),
        ("dsoKVGetState", u16, [u32]),
        ("dsoKVGetPackState", u16, [u32]),
        ("dsoKVOpenRollMode", u16, [u32]),
        ("dsoKVCloseRollMode", u16, [u32]),
        ("dsoKVStartRoll", u32, [u32]),
        ("dsoKVGetData", u16, READOUT),
        ("dsoSDGetData", u16, READOUT + [u32]),
        ("dsoSDKVGetScanData", u16, READOUT),
        ("dsoSDKVGetRollData", u16, READOUT),
        ("dsoGetDeviceSN", u32, [u32, u8p]),
        ("dsoGetHardInfo", u32, [u32, u8p]),
        ("dsoGetFPGAVersion", u16, [u32]),
        ("dsoGetHardVersion", u16, [u32]),
        ("dsoGetUSBModulVersion", u16, [u32]),
        ("dsoReadFlash", u32, [u32, u8p]),
        ("dsoWriteFlash", u32, [u32, u8p]),
        ("ddsSetOnOff", u32, [u32, u16]),
        ("ddsSetFrequency", u32, [u32, dbl, u16p, u16p]),
        ("ddsDownload", u32, [u32, u16, u16p]),
    ],
    "KVLANDll": [
        ("dsoLANInit", u32, [u32, ctypes.c_char_p, u32]),
        ("dsoLANClose", u32, [u32]),
        ("dsoLANModeGetIPAddr", u16, [u32, u32p, u32p, u32p, u16p, u8p]),
        ("dsoLANReadCalibrationData", u16, [u32, u16p, u16]),
        ("dsoLANSetCHAndTrigger", u16, [u32, ChannelTriggerSettings]),
        ("dsoLANSetCHPos", u16, [u32, u16p, u16, u16, u16]),
        ("dsoLANSetVTriggerLevel", u16, [u32, u32, u16]),
        ("dsoLANSetSampleRate", u16, [u32, u16, u32]),
        ("dsoLANSetHTriggerLength", u16, [u32, u32, u16, u16, u16]),
        ("dsoLANSetTriggerAndSyncOutput", u16, [u32, u16, u32, u16, u32, u32, u32, u32, u32]),
        ("dsoLANStartCollectData", u16, [u32]),
        ("dsoLANStartTrigger", u16, [u32]),
        ("dsoLANForceTrigger", u16, [u32]),
        ("dsoLANGetState", u16, [u32]),
        ("dsoLANGetPackState", u16, [u32]),
        ("dsoLANOpenRollMode", u16, [u32]),
        ("dsoLANCloseRollMode", u16, [u32]),
        ("dsoLANStartRoll", u32, [u32]),
        ("dsoLANGetData", u16, READOUT),
        ("dsoSDLANGetData", u16, READOUT + [u32]),
        ("dsoSDLANGetScanData", u16, READOUT),
        ("dsoSDLANGetRollData", u16, READOUT),
        ("dsoLANGetFPGAVersion", u16, [u32]),
        ("dsoLANGetHardVersion", u32, [u32]),
        ("ddsLANSetOnOff", u32, [u32, u16]),
        ("ddsLANSetFrequency", u32, [u32, dbl, u16p, u16p]),
        ("ddsLANDownload", u32, [u32, u16, u16p]),
    ],
}


def candidate_dirs():
    """The folders searched for the libraries, in order (None: the system loader)."""
    dirs = []
    env = os.environ.get("KVSCOPE_LIB_DIR")
    if env:
        dirs.append(env)
    dirs.append(PACKAGE_DIR)
    dirs.append(None)
    return dirs


def load(name):
    """Loads libNAME.so.0 and declares the exports the package calls."""
    soname = SONAME.format(name)
    tried = []
    for folder in candidate_dirs():
        path = soname if folder is None else os.path.join(folder, soname)
        if folder is not None and not os.path.exists(path):
            tried.append(path)
            continue
        try:
            library = ctypes.CDLL(path)
            break
        except OSError as error:
            tried.append(f"{path} ({error})")
    else:
        raise LibraryNotFound(
            f"cannot load {soname}; tried {', '.join(tried)} and the system path. "
            "Set KVSCOPE_LIB_DIR to the folder that holds the SDK's libraries.")
    for export, result, arguments in SIGNATURES[name]:
        function = getattr(library, export)
        function.restype = result
        function.argtypes = arguments
    return library


_loaded = {}


def library(name):
    """The loaded library NAME, loaded on first use."""
    if name not in _loaded:
        _loaded[name] = load(name)
    return _loaded[name]


def library_dir(name):
    """The folder the library NAME was loaded from; None when the system loader found it."""
    path = library(name)._name
    return os.path.dirname(path) if os.path.isabs(path) else None
