for (var i = 0; i < 100; i++) plugin.createTimer('while (true) {}', 0);
for (var j = 0; j < 100; j++) alertEx('Q', 'Again?', ['Yes', 'No'], 0);
