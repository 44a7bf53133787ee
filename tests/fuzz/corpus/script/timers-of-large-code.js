var s = 'x'; for (var i = 0; i < 20; i++) s += s;
var t = [];
try { for (;;) t.push(plugin.createTimer(s, 100000)); } catch (e) {}
try { t[0].code = s + s + s; } catch (e) {}
t.forEach(function(x) { x.abort(); });
