# Which directories each part of the program may include from ("dir/x.h").
# Layers point one way: a layer includes itself and the layers below it,
# never one above or beside it. The layer checker reads this list; the link
# lines in src/CMakeLists.txt follow it.
#
# MIRDO_LAYERS: the checked directories, relative to the project root.
# MIRDO_ALLOWS_<name>: the include roots a directory may use (<name> is the
# directory with "/" turned into "_").
set(MIRDO_LAYERS
  src/model src/platform
  src/support src/i18n
  src/catalog src/comm src/fwup src/plugins
  src/app
  cli tools)

set(MIRDO_ALLOWS_src_model    model)
set(MIRDO_ALLOWS_src_platform platform)
set(MIRDO_ALLOWS_src_support  support model platform)
set(MIRDO_ALLOWS_src_i18n     i18n model platform)
set(MIRDO_ALLOWS_src_catalog  catalog support i18n model platform)
# The transports and the upgrade server sit side by side: neither reaches into
# the other, nor into the catalog.
set(MIRDO_ALLOWS_src_comm     comm support i18n model platform)
set(MIRDO_ALLOWS_src_fwup     fwup support i18n model platform)
# The plug-in bus knows nothing of devices: the window bridges the two.
set(MIRDO_ALLOWS_src_plugins  plugins platform)
set(MIRDO_ALLOWS_src_app      app catalog comm fwup plugins support i18n model platform)
# Front ends beside the window share the engine, never the window.
set(MIRDO_ALLOWS_cli          catalog comm fwup plugins support i18n model platform)
set(MIRDO_ALLOWS_tools        catalog comm fwup support i18n model platform)
