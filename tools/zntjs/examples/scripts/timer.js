// A timer with empty code calls its "tick" until it returns an empty string.
var ticks = 0;
var timer = plugin.createTimer('', 100);
timer.tick = function () {
    ticks++;
    return ticks < 3 ? 'again' : '';
};
'timer started';
