#!/usr/bin/env python3
"""Derives the app's colour emoji font from Noto Color Emoji: smaller bitmap strikes beside the
original one, under a family name of its own.

Qt decodes an emoji's PNG from the font at every text layout (its advance cache skips colour
glyphs), and Noto carries only a 136x128 strike, so a bubble with emoji spent most of its layout
inflating pictures it then drew at 20 px. Qt picks the smallest strike at least as tall as the
text, so a strike near the drawn size costs a fraction of that and never upscales. The distinct
family keeps fontconfig from serving the system's copy of Noto (one strike) in its place.

usage: emoji_font_strikes.py <Noto Color Emoji .ttf> <output .ttf> <family> <heights, e.g. 24,48>
"""
import copy
import io
import multiprocessing
import sys

from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.BitmapGlyphMetrics import SmallGlyphMetrics
from PIL import Image

_LINE_FIELDS = ("ascender", "descender", "widthMax", "minOriginSB", "minAdvanceSB",
                "maxBeforeBL", "minAfterBL")


def _scaled(value, scale):
    return int(round(value * scale))


def _shrink(job):
    """The picture at `scale`, and its size."""
    png, scale = job
    image = Image.open(io.BytesIO(png)).convert("RGBA")
    size = (max(1, _scaled(image.width, scale)), max(1, _scaled(image.height, scale)))
    # A palette as the source's own pictures have: a third of the bytes to inflate of RGBA.
    small = image.resize(size, Image.LANCZOS)
    # Whichever is smaller: true colour, or a palette as the source's own pictures have.
    encodings = []
    for picture in (small, small.quantize(256, method=Image.FASTOCTREE)):
        out = io.BytesIO()
        picture.save(out, "PNG", optimize=True)
        encodings.append(out.getvalue())
    return min(encodings, key=len), small.size


def _strike(base_strike, base_data, scale, pool):
    strike = copy.deepcopy(base_strike)
    table = strike.bitmapSizeTable
    table.ppemX = _scaled(table.ppemX, scale)
    table.ppemY = _scaled(table.ppemY, scale)
    for line in (table.hori, table.vert):
        for field in _LINE_FIELDS:
            setattr(line, field, _scaled(getattr(line, field), scale))
    names = list(base_data.keys())
    pictures = pool.map(_shrink, [(base_data[n].imageData, scale) for n in names], chunksize=64)
    data = {}
    for name, (png, (width, height)) in zip(names, pictures):
        source = base_data[name]
        metrics = SmallGlyphMetrics()
        metrics.width, metrics.height = width, height
        metrics.BearingX = _scaled(source.metrics.BearingX, scale)
        metrics.BearingY = _scaled(source.metrics.BearingY, scale)
        metrics.Advance = _scaled(source.metrics.Advance, scale)
        glyph = copy.copy(source)
        glyph.metrics = metrics
        glyph.imageData = png
        data[name] = glyph
    return strike, data


def _rename(font, family):
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 4, 16, 21):
            names.setName(family, record.nameID, record.platformID, record.platEncID, record.langID)
        elif record.nameID in (3, 6):
            names.setName(family.replace(" ", ""), record.nameID, record.platformID,
                          record.platEncID, record.langID)


def main(source, target, family, heights):
    # The source's own timestamp, so that a build makes the same bytes every time.
    font = TTFont(source, recalcTimestamp=False)
    cblc, cbdt = font["CBLC"], font["CBDT"]
    if len(cblc.strikes) != 1:
        sys.exit("expected one bitmap strike in " + source)
    base_strike, base_data = cblc.strikes[0], cbdt.strikeData[0]
    line = base_strike.bitmapSizeTable.hori
    base_height = line.ascender - line.descender
    strikes, data = [], []
    with multiprocessing.Pool() as pool:
        for height in sorted(heights):
            if height >= base_height:
                continue
            strike, glyphs = _strike(base_strike, base_data, height / base_height, pool)
            strikes.append(strike)
            data.append(glyphs)
    cblc.strikes = strikes + cblc.strikes
    cbdt.strikeData = data + cbdt.strikeData
    _rename(font, family)
    font.save(target)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3], [int(h) for h in sys.argv[4].split(",")])
