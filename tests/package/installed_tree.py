"""What an installed svoya-knopka must hold, checked on a tree of files.

Both the `cmake --install` test and the Debian package test hand a tree to
TreeChecks: a root folder (a DESTDIR, or an unpacked .deb) and the prefix
inside it. The desktop validators judge the entry and the metainfo; the rest
checks that the files agree with each other (id, icon name, window class,
version) and with the sources (the main icon, the README's screenshot).
"""

import configparser
import gzip
import os
import re
import shutil
import stat
import struct
import subprocess
import xml.etree.ElementTree as ElementTree
import zlib

EXECUTABLE = "svoya-knopka"
CAPTION = "Своя кнопка"
THEME_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def expected_files(app_id):
    """Every file the install puts in place, relative to the prefix."""
    files = {
        f"bin/{EXECUTABLE}",
        f"share/applications/{app_id}.desktop",
        f"share/metainfo/{app_id}.metainfo.xml",
        f"share/man/man1/{EXECUTABLE}.1.gz",
        f"share/doc/{EXECUTABLE}/copyright",
        f"share/doc/{EXECUTABLE}/changelog.gz",
    }
    files |= {f"share/icons/hicolor/{n}x{n}/apps/{app_id}.png" for n in THEME_ICON_SIZES}
    return files


def run(*args, **options):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True,
                          timeout=120, **options)


# --- Pictures ---------------------------------------------------------------


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png_rgba(data):
    """(width, height, [(r, g, b, a), ...]) of an 8-bit RGBA PNG, rows top to bottom."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("not a PNG")
    pos, header, packed = 8, None, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length : pos + 12 + length])[0]
        if zlib.crc32(kind + body) != crc:
            raise AssertionError(f"PNG chunk {kind!r} has a wrong CRC")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed += body
        pos += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    if (depth, colour_type, interlace) != (8, 6, 0):
        raise AssertionError(f"PNG is not 8-bit RGBA without interlace: {header}")
    raw, stride, rows, at = zlib.decompress(packed), width * 4, [], 0
    previous = bytearray(stride)
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1 : at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, up_left = previous[i], previous[i - 4] if i >= 4 else 0
            predictor = (0, left, up, (left + up) // 2, _paeth(left, up, up_left))[kind]
            line[i] = (line[i] + predictor) & 0xFF
        rows.append(line)
        previous = line
    pixels = [tuple(row[i : i + 4]) for row in rows for i in range(0, stride, 4)]
    return width, height, pixels


def read_ico(data):
    """(width, height, [(r, g, b) or None for transparent, ...]) of a one-image
    32-bit BMP icon whose transparency comes from its mask."""
    _, kind, count = struct.unpack("<HHH", data[:6])
    if (kind, count) != (1, 1):
        raise AssertionError(f"not a one-image icon: type {kind}, {count} images")
    offset = struct.unpack("<I", data[18:22])[0]
    header_size, width, double_height, _, bits = struct.unpack("<IiiHH", data[offset : offset + 16])
    height = double_height // 2
    if bits != 32:
        raise AssertionError(f"icon has {bits} bits per pixel")
    colours = offset + header_size
    mask = colours + width * height * 4
    mask_stride = (width + 31) // 32 * 4
    pixels = []
    for y in range(height):
        row = height - 1 - y  # bottom-up
        for x in range(width):
            b, g, r, _ = data[colours + (row * width + x) * 4 : colours + (row * width + x) * 4 + 4]
            transparent = data[mask + row * mask_stride + x // 8] & (0x80 >> (x % 8))
            pixels.append(None if transparent else (r, g, b))
    return width, height, pixels


# --- Text files -------------------------------------------------------------


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return dict(parser["Desktop Entry"])


def readme_screenshot(source):
    """The path, inside the sources, of the first picture the README shows."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        found = re.search(r"!\[[^\]]*\]\(([^)\s]+)\)", f.read())
    return found and found.group(1)


def changelog_version(changelog_gz):
    """The version of the newest entry, as dpkg reads a Debian changelog."""
    with gzip.open(changelog_gz, "rb") as f:
        text = f.read()
    result = subprocess.run(["dpkg-parsechangelog", "-l-", "-SVersion"], input=text,
                            capture_output=True, timeout=60, check=True)
    return result.stdout.decode().strip()


class TreeChecks:
    """Mixed into a TestCase that sets root, prefix, app_id, version, source and assets."""

    def path(self, relative):
        return os.path.join(self.root, self.prefix, relative)

    def entry(self):
        return read_desktop_entry(self.path(f"share/applications/{self.app_id}.desktop"))

    def test_installs_exactly_the_expected_files(self):
        installed = set()
        base = os.path.join(self.root, self.prefix)
        for folder, _, names in os.walk(self.root):
            for name in names:
                installed.add(os.path.relpath(os.path.join(folder, name), base))
        self.assertEqual(installed, expected_files(self.app_id))
        mode = os.stat(self.path(f"bin/{EXECUTABLE}")).st_mode
        self.assertTrue(mode & stat.S_IXOTH, oct(mode))

    def test_desktop_entry_is_valid_and_names_the_program(self):
        path = self.path(f"share/applications/{self.app_id}.desktop")
        result = run("desktop-file-validate", path)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = self.entry()
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], CAPTION)
        self.assertTrue(entry.get("GenericName") and entry.get("Comment"), entry)
        self.assertEqual(entry["Exec"], EXECUTABLE)
        self.assertEqual(entry["Icon"], self.app_id)
        self.assertEqual(entry["Terminal"], "false")
        self.assertTrue(entry.get("Categories"), entry)
        self.assertEqual(entry["StartupWMClass"], self.app_id)  # the X11 class the program sets

    def test_metainfo_is_valid_and_points_at_the_entry_and_the_screenshot(self):
        path = self.path(f"share/metainfo/{self.app_id}.metainfo.xml")
        result = run("appstreamcli", "validate", "--no-net", "--no-color", "--pedantic", path)
        # Clean: not even an info or a pedantic note, which leave the status at 0.
        issues = re.findall(r"^[EWIP]: .*$", result.stdout, re.MULTILINE)
        self.assertEqual((result.returncode, issues), (0, []), result.stdout + result.stderr)
        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.get("type"), "desktop-application")
        self.assertEqual(component.findtext("id"), self.app_id)
        self.assertEqual(component.findtext("name"), CAPTION)
        self.assertEqual(component.findtext("launchable[@type='desktop-id']"),
                         f"{self.app_id}.desktop")
        self.assertEqual(component.findtext("provides/binary"), EXECUTABLE)
        self.assertIsNotNone(component.find("content_rating[@type='oars-1.1']"))
        self.assertEqual(component.find("releases/release").get("version"), self.version)
        image = component.findtext("screenshots/screenshot[@type='default']/image")
        screenshot = readme_screenshot(self.source)
        self.assertTrue(screenshot and os.path.isfile(os.path.join(self.source, screenshot)),
                        screenshot)
        self.assertTrue(image.startswith("https://") and image.endswith("/" + screenshot),
                        (image, screenshot))

    def test_metainfo_passes_appstream_glibs_stricter_rules(self):
        # Software centres built on appstream-glib apply them, among them a
        # screenshot caption of at most 50 characters. Debian testing no
        # longer ships its validator.
        if not shutil.which("appstream-util"):
            offered = run("apt-cache", "show", "appstream-util").returncode == 0
            self.assertFalse(offered, "appstream-util is offered but not installed "
                             "(tools/install-deps.sh package installs it)")
            self.skipTest("appstream-util not run: this Debian release does not offer it")
        path = self.path(f"share/metainfo/{self.app_id}.metainfo.xml")
        result = run("appstream-util", "validate", "--nonet", path)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_theme_icons_have_their_folder_sizes_and_the_main_icon_artwork(self):
        with open(os.path.join(self.assets, "mainicon.ico"), "rb") as f:
            ico_size, _, ico = read_ico(f.read())
        self.assertEqual(ico_size, 32)
        for size in THEME_ICON_SIZES:
            with self.subTest(size=size):
                with open(self.path(f"share/icons/hicolor/{size}x{size}/apps/{self.app_id}.png"),
                          "rb") as f:
                    width, height, pixels = read_png_rgba(f.read())
                self.assertEqual((width, height), (size, size))
                self.assertEqual(pixels[0][3], 0, "top-left corner")
                self.assertEqual(pixels[(size // 2) * size + size // 2][3], 255, "middle")
                if size == ico_size:
                    self.assertMatchesMainIcon(pixels, ico)

    def assertMatchesMainIcon(self, theme, main):
        """The theme icon at the main icon's size against the main icon: the main
        icon's 1-bit mask takes a pixel by its middle, so a pixel wholly in or
        wholly out of the theme icon's disc is opaque or transparent there too;
        most pixels wholly in carry the very colour, all but those on the edges
        between rim, body and arrowhead, which the main icon leaves unsmoothed."""
        same = inside = 0
        for i, ((r, g, b, a), kept) in enumerate(zip(theme, main)):
            if a in (0, 255):
                self.assertEqual(kept is not None, a == 255, f"pixel {i % 32}, {i // 32}")
            if a == 255:
                inside += 1
                same += max(abs(r - kept[0]), abs(g - kept[1]), abs(b - kept[2])) <= 1
        self.assertGreater(same, 0.85 * inside, f"{same} of {inside} pixels alike")

    def test_manual_page_renders_without_warnings(self):
        path = self.path(f"share/man/man1/{EXECUTABLE}.1.gz")
        result = run("man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path,
                     env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        with gzip.open(path, "rt", encoding="utf-8") as f:
            headings = re.findall(r"^\.SH\s+\"?([^\"\n]+)\"?$", f.read(), re.MULTILINE)
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS"):
            self.assertIn(heading, headings)

    def test_documentation_is_debian_shaped(self):
        with open(self.path(f"share/doc/{EXECUTABLE}/copyright"), encoding="utf-8") as f:
            self.assertEqual(
                f.readline().strip(),
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(changelog_version(self.path(f"share/doc/{EXECUTABLE}/changelog.gz")),
                         self.version)
