try { fs.load.call(plugin, 'a.js'); } catch (e) { e.message; }
try { dst.copyFrom({}, 1, 2, 3); } catch (e) { e.message; }
try { Object.setPrototypeOf(fs, Object.getPrototypeOf(plugin)); fs.createTimer('1', 0); } catch (e) { e.message; }
try { alertEx('t', 'm', ['a', 'b', 'c', 'd'], 7); sleep('x'); } catch (e) { e.name; }
var a = ['x']; Object.defineProperty(a, 1, { get: function () { throw new Error('g'); } });
try { alertEx('t', 'm', a, 0); } catch (e) { e.message; }
