try { JSON.parse(new Array(100001).join('[')); } catch (e) { e.name; }
