"""A GTK window that takes any size it is given, filled with one colour while it
has the focus and another while it has not: the desktop tests show with it that
their size requests reach a window, asking only once it has the focus that the
requests go to."""

COLOUR = (0xFF, 0x00, 0xFF)
UNFOCUSED_COLOUR = (0x00, 0xFF, 0xFF)


def main():
    import gi

    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, Gtk

    css = Gtk.CssProvider()
    css.load_from_data(b"window, .background { background-color: #%02x%02x%02x; } "
                       b"window:backdrop, .background:backdrop { background-color: #%02x%02x%02x; }"
                       % (*COLOUR, *UNFOCUSED_COLOUR))
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                             Gtk.STYLE_PROVIDER_PRIORITY_USER)
    window = Gtk.Window(title="resizable")
    window.set_default_size(200, 150)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
