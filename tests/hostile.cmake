# The hostile-input tests compare warnings with expat's own error texts.
target_link_libraries(hostile_test PRIVATE PkgConfig::EXPAT)
