"""The instrument profile: what the protocol's steps and codes mean in volts
and seconds. The SDK installs it once, as share/kvscope/instrument-profile.txt
(converter clock, codes per division, mid-scale code, volts per division)
and share/kvscope/time-base-steps.txt (the sample-rate counter of each
time-base step); this module reads those files and converts with them, so C,
C++ and Python programs agree. A profile file given by the caller (or
$KVSCOPE_PROFILE) overrides the installed values key by key."""

import os
from dataclasses import dataclass, field

from .errors import KvError

PROFILE_FILE = "instrument-profile.txt"
STEPS_FILE = "time-base-steps.txt"
VOLT_DIV_STEPS = 9
SCALAR_KEYS = ("converter_clock_hz", "codes_per_division", "midscale_code", "divisions")


class ProfileError(KvError):
    """A profile file is missing or malformed."""


@dataclass
class Profile:
    converter_clock_hz: float = 0.0
    codes_per_division: float = 0.0
    midscale_code: float = 0.0
    divisions: float = 0.0
    volts_per_division: list = field(default_factory=list)
    counters: list = field(default_factory=list)
    high_rate_counters: list = field(default_factory=list)
    source: str = ""

    def sample_rate_hz(self, time_base, high_rate=False):
        """Samples per second at a time-base step: clock / (1 - counter)."""
        if not 0 <= time_base < len(self.counters):
            raise ValueError(f"time-base step {time_base} is outside 0..{len(self.counters) - 1}")
        counter = (self.high_rate_counters if high_rate else self.counters)[time_base]
        return self.converter_clock_hz / max(1.0, 1.0 - counter)

    def volts_per_div(self, step):
        if not 0 <= step < len(self.volts_per_division):
            raise ValueError(f"volts-per-division step {step} is outside 0..{VOLT_DIV_STEPS - 1}")
        return self.volts_per_division[step]

    def codes_to_volts(self, codes, volt_div_step, position_code):
        """(code - position) / codes per division * volts per division, elementwise."""
        return (codes - float(position_code)) * (self.volts_per_div(volt_div_step) /
                                                 self.codes_per_division)


def _parse_profile(text, path, profile):
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        key, eq, value = (part.strip() for part in line.partition("="))
        try:
            if not eq:
                raise ValueError("no '='")
            if key == "volts_per_division":
                steps = [float(word) for word in value.split()]
                if len(steps) != VOLT_DIV_STEPS or min(steps) <= 0:
                    raise ValueError(f"needs {VOLT_DIV_STEPS} positive values")
                profile.volts_per_division = steps
            elif key in SCALAR_KEYS:
                setattr(profile, key, float(value))
            else:
                raise ValueError(f"unknown key '{key}'")
        except ValueError as error:
            raise ProfileError(f"{path} line {number}: {error}") from None


def _parse_steps(text, path, profile):
    rows = {}
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        try:
            step, counter, high = (int(word) for word in line.split())
        except ValueError:
            raise ProfileError(f"{path} line {number}: expected 'step counter high_rate_counter'") from None
        rows[step] = (counter, high)
    if sorted(rows) != list(range(len(rows))) or not rows:
        raise ProfileError(f"{path}: steps are not numbered 0..N")
    profile.counters = [rows[s][0] for s in range(len(rows))]
    profile.high_rate_counters = [rows[s][1] for s in range(len(rows))]


def data_dirs(library_dir=None):
    """Folders searched for the profile files: $KVSCOPE_DATA_DIR, then the
    share/kvscope folder of the prefix the libraries were loaded from, then
    the usual system prefixes."""
    dirs = []
    if os.environ.get("KVSCOPE_DATA_DIR"):
        dirs.append(os.environ["KVSCOPE_DATA_DIR"])
    if library_dir:
        # lib/ or a multiarch lib/<triplet>/ below the prefix
        dirs.append(os.path.join(library_dir, "..", "share", "kvscope"))
        dirs.append(os.path.join(library_dir, "..", "..", "share", "kvscope"))
    dirs += ["/usr/local/share/kvscope", "/usr/share/kvscope"]
    return [os.path.normpath(d) for d in dirs]


def _loaded_library_dir():
    from . import _library
    try:
        return _library.library_dir("KVHardDll")
    except KvError:
        return None


def _read(path):
    try:
        with open(path, encoding="utf-8") as handle:
            return handle.read()
    except OSError as error:
        raise ProfileError(f"cannot read {path}: {error.strerror}") from None


def load_profile(override=None, library_dir=None):
    """The installed profile, with `override` (a profile file path; default
    $KVSCOPE_PROFILE) read over it. `library_dir` defaults to the folder the
    SDK's libraries are loaded from."""
    if library_dir is None:
        library_dir = _loaded_library_dir()
    for folder in data_dirs(library_dir):
        if os.path.exists(os.path.join(folder, PROFILE_FILE)):
            break
    else:
        raise ProfileError(f"no {PROFILE_FILE} in {', '.join(data_dirs(library_dir))}; "
                           "set KVSCOPE_DATA_DIR to the SDK's share/kvscope folder")
    profile = Profile(source=os.path.join(folder, PROFILE_FILE))
    _parse_profile(_read(profile.source), profile.source, profile)
    override = override or os.environ.get("KVSCOPE_PROFILE")
    if override:
        _parse_profile(_read(override), override, profile)
        profile.source += f" + {override}"
    steps = os.path.join(folder, STEPS_FILE)
    _parse_steps(_read(steps), steps, profile)
    missing = [key for key in SCALAR_KEYS if getattr(profile, key) <= 0]
    if missing or not profile.volts_per_division:
        raise ProfileError(f"{profile.source}: no value for {', '.join(missing) or 'volts_per_division'}")
    return profile
