/^(a|a)*b$/.test(new Array(41).join('a'));
