// The page in Chromium with the program's own bridge behind it: making, editing and saving
// pedals on the disk.
import { after } from 'node:test';
import './keeping.mjs';
import './saving.mjs';
import { tearDown } from './support/page.mjs';

after(tearDown);
