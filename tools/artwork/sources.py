"""What the artwork shares with the plug-in, read from the plug-in's sources
so it is written down once:

  pictures()      resources/pictures.txt: every picture's size, frames and
                  alpha (the build compiles the same list in)
  panel_layout()  the PanelLayout table in plugin/gui/PluginEditor.h: where each
                  control sits on the 512 x 512 design panel
"""

import os
import re

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PICTURE_LIST = os.path.join(ROOT, "resources", "pictures.txt")
EDITOR_HEADER = os.path.join(ROOT, "plugin", "gui", "PluginEditor.h")

ALPHAS = ("cutOut", "opaque", "invisible")


def pictures():
    """{name: dict(w, h, frames, alpha, style)} in list order; style is None
    for a picture no knob style shows."""
    out = {}
    with open(PICTURE_LIST) as fh:
        for number, line in enumerate(fh, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            where = f"{PICTURE_LIST}:{number}"
            if len(fields) != 6:
                raise ValueError(f"{where}: want name, width, height, frames, alpha and knob style")
            name, w, h, frames, alpha, style = fields
            if alpha not in ALPHAS:
                raise ValueError(f"{where}: alpha {alpha!r} is not one of {', '.join(ALPHAS)}")
            out[name] = dict(w=int(w), h=int(h), frames=int(frames), alpha=alpha,
                             style=None if style == "-" else style)
    return out


_BOUNDS = re.compile(r"inline\s+constexpr\s+(Bounds|Position)\s+(\w+)\s*\{([^}]*)\}")


def panel_layout():
    """{control: (x, y, w, h)} for the controls with bounds, and
    {control: (x, y)} for those with a position only, in design pixels."""
    with open(EDITOR_HEADER) as fh:
        text = fh.read()
    start = text.find("namespace PanelLayout")
    end = text.find("} // namespace PanelLayout", start)
    if start < 0 or end < 0:
        raise ValueError(f"{EDITOR_HEADER}: no PanelLayout namespace")
    out = {}
    for kind, name, values in _BOUNDS.findall(text[start:end]):
        numbers = tuple(int(v) for v in values.split(","))
        if len(numbers) != (4 if kind == "Bounds" else 2):
            raise ValueError(f"{EDITOR_HEADER}: cannot read PanelLayout::{name}")
        out[name] = numbers
    return out


def knob_centre(bounds):
    """Centre of the square a KnobLookAndFeel draws its frame into: the
    largest square centred in the bounds, one pixel to the left (see
    KnobLookAndFeel::drawRotarySlider)."""
    x, y, w, h = bounds
    radius = min(w * 0.5, h * 0.5)
    side = 2 * int(radius)
    left = int(x + w * 0.5 - radius - 1.0)
    top = int(y + h * 0.5 - radius)
    return left + side / 2.0, top + side / 2.0


def centre(bounds):
    x, y, w, h = bounds
    return x + w / 2.0, y + h / 2.0
