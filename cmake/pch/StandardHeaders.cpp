// The object that builds the libraries' shared precompiled header (cmake/V3StandardHeaders.cmake).
