// "fs" is the folder zntjs was given, as a file system.
fs.enumerate('js').sort().join(',');
