# The Windows package is made by tools/windows-package from the two Windows
# builds; a Windows build itself installs nothing.
