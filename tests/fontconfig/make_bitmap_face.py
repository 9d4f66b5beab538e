#!/usr/bin/env python3
"""Writes a TrueType face with one strike of embedded bitmaps (EBLC/EBDT) at
10 pixels, family "Knopka Bitmap Fixture". Its 'OS/2' and 'hhea' tables
disagree (2.2 em against 1 em), so a face measured from its tables, where Qt
measures it by FreeType's own numbers, shows at every size.
    make_bitmap_face.py OUT.ttf
"""
import io
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

FAMILY = "Knopka Bitmap Fixture"
STRIKE_PPEM = 10


def box_glyph():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((500, 700))
    pen.lineTo((500, 0))
    pen.closePath()
    return pen.glyph()


def line_metrics(direction):
    fields = dict(ascender=8, descender=-2, widthMax=3, caretSlopeNumerator=0,
                  caretSlopeDenominator=0, caretOffset=0, minOriginSB=0, minAdvanceSB=0,
                  maxBeforeBL=2, minAfterBL=0, pad1=0, pad2=0)
    values = "".join(f'<{name} value="{value}"/>' for name, value in fields.items())
    return f'<sbitLineMetrics direction="{direction}">{values}</sbitLineMetrics>'


# One 2 x 2 bitmap of "zero" in a strike of STRIKE_PPEM pixels.
BITMAPS = f"""<?xml version="1.0" encoding="UTF-8"?>
<ttFont sfntVersion="\\x00\\x01\\x00\\x00">
  <EBDT>
    <header version="2.0"/>
    <strikedata index="0">
      <cbdt_bitmap_format_1 name="zero">
        <SmallGlyphMetrics><height value="2"/><width value="2"/><BearingX value="0"/>
          <BearingY value="2"/><Advance value="3"/></SmallGlyphMetrics>
        <rawimagedata>c0c0</rawimagedata>
      </cbdt_bitmap_format_1>
    </strikedata>
  </EBDT>
  <EBLC>
    <header version="2.0"/>
    <strike index="0">
      <bitmapSizeTable>
        {line_metrics("hori")}
        {line_metrics("vert")}
        <colorRef value="0"/><startGlyphIndex value="1"/><endGlyphIndex value="1"/>
        <ppemX value="{STRIKE_PPEM}"/><ppemY value="{STRIKE_PPEM}"/><bitDepth value="1"/>
        <flags value="1"/>
      </bitmapSizeTable>
      <eblc_index_sub_table_1 imageFormat="1" firstGlyphIndex="1" lastGlyphIndex="1">
        <glyphLoc id="1" name="zero"/>
      </eblc_index_sub_table_1>
    </strike>
  </EBLC>
</ttFont>
"""


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_bitmap_face.py OUT.ttf")
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder([".notdef", "zero"])
    builder.setupCharacterMap({ord("0"): "zero"})
    builder.setupGlyf({".notdef": box_glyph(), "zero": box_glyph()})
    builder.setupHorizontalMetrics({".notdef": (600, 100), "zero": (600, 100)})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=700, sTypoDescender=-300, usWinAscent=1500, usWinDescent=700,
                     fsSelection=0x40)
    builder.setupPost()
    builder.font.importXML(io.StringIO(BITMAPS))
    builder.save(sys.argv[1])


if __name__ == "__main__":
    main()
