var all = fs.enumerate('*');
fs.save('out.txt', fs.load('a.js') + all.join(','));
dst.copyFrom(fs, 'sub/b.txt', 'x/y/z.txt', 258);
dst.copyFrom(null, 'a.js', 'n.txt', 1);
fs.load('../secret') + dst.enumerate('txt').length;
