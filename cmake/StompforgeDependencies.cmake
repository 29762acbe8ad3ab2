# Outside libraries, all from Debian packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(RTAUDIO REQUIRED IMPORTED_TARGET rtaudio)
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
# The tests' own PulseAudio clients (a click player, a recorder) use its blocking calls.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
pkg_check_modules(GLIB2 REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(GIO2 REQUIRED IMPORTED_TARGET gio-2.0)
# Drawing contexts of the windowing layer: Cairo and Pango, fonts read through fontconfig and
# HarfBuzz; usable without a display.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo pangoft2 fontconfig harfbuzz)
# Image files of every format the system reads, for the drawing contexts' bitmaps.
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
# The X server's own stacking order, which display tests of window levels read.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# GL calls of window views that draw with OpenGL (the loader GDK itself uses).
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
# The JACK client library: the MIDI adapter asks whether a server runs, and the tests start
# and drive their own dummy servers.
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)

# GModule's flags export every symbol of an executable, for toolkit plug-ins that look up
# handlers by name; nothing of ours does, and exported symbols are never dropped as unused.
foreach(target PkgConfig::GTK3 PkgConfig::WEBKITGTK)
  get_target_property(options ${target} INTERFACE_LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options "-Wl,--export-dynamic")
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_OPTIONS "${options}")
  endif()
endforeach()
