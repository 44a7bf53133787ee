var n = 0;
var t = plugin.createTimer('n++; n < 3 ? "go" : ""', 0);
var u = plugin.createTimer('', 0);
u.tick = function () { u.abort(); u.ms = 4; return 'x'; };
t.ms = -1; t.code = 'n'; t.ms = 0;
