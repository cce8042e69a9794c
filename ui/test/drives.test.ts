import { describe, expect, it } from 'vitest';
import { archiveFolderOnDrive, driveLetter, measureRoot, sameDriveLetter } from '../src/lib/drives';

const roots = ['/', '/mnt/games/', '/mnt/games/deep/', '/media/me/USB STICK/', 'D:\\'];

describe('drive keys', () => {
  it.each<[string, string]>([
    ['D:\\SteamLibrary', 'D:'],
    ['d:\\games', 'D:'],
    ['C:', 'C:'],
    ['/home/me/.steam/steam', '/'],
    ['/mnt/games', '/mnt/games'],
    ['/mnt/games/SteamLibrary', '/mnt/games'],
    ['/mnt/games/deep/x', '/mnt/games/deep'],
    ['/mnt/gamesx/lib', '/'],
    ['/media/me/USB STICK/Ivra', '/media/me/USB STICK'],
    ['/', '/'],
  ])('%s → %s', (path, key) => {
    expect(driveLetter(path, roots)).toBe(key);
  });

  it('without known volumes every POSIX path is on the root volume', () => {
    expect(driveLetter('/mnt/games/lib', [])).toBe('/');
  });

  it('compares Windows letters without case and POSIX paths by volume', () => {
    expect(sameDriveLetter('d:\\Games', 'D:\\Ivra')).toBe(true);
    expect(sameDriveLetter('D:\\Games', 'E:\\Ivra')).toBe(false);
    expect(sameDriveLetter('/mnt/games/lib', '/mnt/games/Ivra', roots)).toBe(true);
    expect(sameDriveLetter('/mnt/games/lib', '/home/me/Ivra', roots)).toBe(false);
    // Linux paths are case-sensitive
    expect(sameDriveLetter('/MNT/games/lib', '/mnt/games/Ivra', roots)).toBe(false);
  });

  it.each<[string, string]>([
    ['D:', 'D:\\'],
    ['d:', 'D:\\'],
    ['/mnt/games', '/mnt/games/'],
    ['/', '/'],
  ])('measures %s under the root %s', (letter, root) => {
    expect(measureRoot(letter)).toBe(root);
  });

  it.each<[string, string]>([
    ['D:', 'D:\\Ivra'],
    ['/mnt/games', '/mnt/games/Ivra'],
    ['/', '/Ivra'],
  ])('the folder made on %s is %s', (letter, folder) => {
    expect(archiveFolderOnDrive(letter)).toBe(folder);
  });
});
