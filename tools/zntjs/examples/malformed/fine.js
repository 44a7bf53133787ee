'still runs';
