// The page in Chromium with the program's own bridge behind it: making, editing and saving
// pedals on the disk, and deleting them.
import { after } from 'node:test';
import './keeping.mjs';
import './deleting.mjs';
import './saving.mjs';
import { tearDown } from './support/page.mjs';

after(tearDown);
