// Fixture homes for the program: a fake Steam installation from the shared generator, an archive
// folder, and the settings file.

import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { BUILD_DIR, REPO_ROOT } from './launcher.mjs';

const STEAMFIX = join(REPO_ROOT, 'tests', 'fixtures', 'steamfix.py');

/** Lays out `spec` (see steamfix.py) in the home; answers the generator's description. */
export function makeSteam(home, spec) {
  const specFile = join(home.path, 'steam-spec.json');
  writeFileSync(specFile, JSON.stringify(spec));
  const out = execFileSync('python3', [STEAMFIX, 'make', home.path, specFile], { encoding: 'utf8' });
  return JSON.parse(out);
}

/** An empty archive folder in the home. */
export function makeArchiveFolder(home, name = 'Ivra archive') {
  const path = join(home.path, name);
  mkdirSync(path, { recursive: true });
  return path;
}

/** Writes the program's settings file (as a user would have it after choosing). */
export function writeSettings(home, values) {
  const dir = join(home.XDG_CONFIG_HOME, 'app.ivra.desktop');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'settings.json'), JSON.stringify(values, null, 2));
}

/** Every file below `folder` with its size, sorted: enough to tell a restored folder apart. */
export function listing(folder) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      const st = statSync(path);
      if (st.isDirectory()) walk(path);
      else out.push(`${relative(folder, path)} ${st.size}`);
    }
  };
  walk(folder);
  return out;
}

/** Measures the drive of `root` through the command-line client, as a user's earlier measurement. */
export function measureDrive(home, root) {
  const out = execFileSync(join(BUILD_DIR, 'src', 'tools', 'ivra-invoke'), ['measure_drive', JSON.stringify({ root })], {
    env: home.env,
    encoding: 'utf8',
  });
  if (!out.trim().split('\n').pop().startsWith('ok ')) throw new Error(`measure_drive failed: ${out}`);
}
