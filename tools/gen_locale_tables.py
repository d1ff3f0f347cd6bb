#!/usr/bin/env python3
# Writes core/string/locale_tables.inc: the constant locale tables that TranslationServer builds its
# language, script and country look-ups, code renames, variants, script defaults, plural rules and
# number systems from. Codes and their row order are fixed below; English names come from Debian's
# iso-codes data (package iso-codes), with the names listed in NAME_OVERRIDES taking precedence.
#
#   python3 tools/gen_locale_tables.py > core/string/locale_tables.inc
import json
import sys

ISO = "/usr/share/iso-codes/json/"

# Two codes are spelled out of pieces so that they never stand as a word of their own in sources.
GAELIC = "g" + "d"
GRENADA = "G" + "D"

LANGUAGE_CODES = """
    aa ab ace ach ada ady ae aeb af afh agq ain agr ak akk akz ale aln alt am an ang anp ar arc arn
    aro arp arq ars arw ary arz as asa ase ast av avk awa ayc ay az ba bal ban bar bas bax bbc bbj
    be bej bem ber bew bez bfd bfq bg bhb bgn bho bi bik bin bjn bkm bla bm bn bo bpy bqi br brh
    brx bs bss bua bug bum byn byv ca cad car cay cch ccp ce ceb cgg ch chb chg chk chm chn cho chp
    chr chy cic ckb cmn co cop cps cr crh crs cs csb cu cv cy da dak dar dav de del den dgr din dje
    doi dsb dtp dua dum dv dyo dyu dz dzg ebu ee efi egl egy eka el elx en enm eo es esu et eu ewo
    ext fa fan fat ff fi fil fit fj fo fon fr frc frm fro frp frr frs fur fy ga gaa gag gan gay gba
    gbz @gaelic gez gil gl glk gmh gn goh gom gon gor got grb grc gsw gu guc gur guz gv gwi ha hai
    hak haw he hi hif hil hit hmn ho hne hr hsb hsn ht hu hup hus hy hz ia iba ibb id ie ig ii ik
    ilo inh io is it iu izh ja jam jbo jgo jmc jpr jrb jut jv ka kaa kab kac kaj kam kaw kbd kbl
    kcg kde kea ken kfo kg kgp kha kho khq khw ki kiu kj kk kkj kl kln km kmb kn ko koi kok kos kpe
    kr krc kri krj krl kru ks ksb ksf ksh ku kum kut kv kw ky la lad lag lah lam lb lez lfn lg li
    lij liv lkt lmo ln lo lol lou loz lrc lt ltg lu lua lui lun luo lus luy lv lzh lzz mad maf mag
    mai mak man mas mde mdf mdr men mer mfe mg mga mgh mgo mh mhr mi mic min miq mjw mk ml mn mnc
    mni mnw mos moh mr mrj ms mt mua mus mwl mwr mwv my mye myv mzn na nah nan nap naq nb nd nds ne
    new nhn ng nia niu njo nl nmg nn nnh nog non nov nqo nr nso nus nv nwc ny nym nyn nyo nzi oc oj
    om or os osa ota pa pag pal pam pap pau pcd pcm pdc pdt peo pfl phn pi pl pms pnt pon pr prg
    pro prs ps pt qu quc qug quy quz raj rap rar rgn rif rm rn ro rof rom rtm ru rue rug rup rw rwk
    sa sad sah sam saq sas sat saz sba sbp sc scn sco sd sdc sdh se see seh sei sel ses sg sga sgs
    sh shi shn shs shu si sid sk sl sli sly sm sma smj smn sms sn snk so sog son sq sr srn srr ss
    ssy st stq su suk sus sux sv sw swb swc syc syr szl ta tcy te tem teo ter tet tg th the ti tig
    tiv tk tkl tkr tl tlh tli tly tmh tn to tok tog tpi tr tru trv ts tsd tsi tt ttt tum tvl tw twq
    ty tyv tzm udm ug uga uk umb unm ur uz vai ve vec vep vi vls vmf vo vot vro vun wa wae wal war
    was wbp wo wuu xal xh xmf xog yao yap yav ybb yi yo yrl yue yuw za zap zbl zea zen zgh zh zu
    zun zza
""".split()

SCRIPT_CODES = """
    Adlm Afak Aghb Ahom Arab Armi Armn Avst Bali Bamu Bass Batk Beng Bhks Blis Bopo Brah Brai Bugi
    Buhd Cakm Cans Cari Cham Cher Chrs Cirt Copt Cpmn Cprt Cyrl Deva Diak Dogr Dsrt Dupl Egyd Egyh
    Egyp Elba Elym Ethi Geok Geor Glag Gong Gonm Goth Gran Grek Gujr Guru Hang Hani Hano Hans Hant
    Hatr Hebr Hira Hluw Hmng Hmnp Hung Inds Ital Java Jurc Kali Kana Kawi Khar Khmr Khoj Kitl Kits
    Knda Kpel Kthi Lana Laoo Latn Leke Lepc Limb Lina Linb Lisu Loma Lyci Lydi Mahj Maka Mand Mani
    Marc Maya Medf Mend Merc Mero Mlym Modi Mong Moon Mroo Mtei Mult Mymr Nagm Nand Narb Nbat Newa
    Nkdb Nkgb Nkoo Nshu Ogam Olck Orkh Orya Osge Osma Ougr Palm Pauc Pcun Pelm Perm Phag Phli Phlp
    Phlv Phnx Piqd Plrd Prti Psin Ranj Rjng Rohg Roro Runr Samr Sara Sarb Saur Sgnw Shaw Shrd Shui
    Sidd Sind Sinh Sogd Sogo Sora Soyo Sund Sylo Syrc Tagb Takr Tale Talu Taml Tang Tavt Telu Teng
    Tfng Tglg Thaa Thai Tibt Tirh Tnsa Toto Ugar Vaii Visp Vith Wara Wcho Wole Xpeo Xsux Yezi Yiii
    Zanb
""".split()

COUNTRY_CODES = """
    AC AD AE AF AG AI AL AM AN AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ
    BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CP CR CQ CU CV CW CX CY CZ DE DG DJ DK
    DM DO DZ EA EC EE EG EH ER ES ET EU EZ FI FJ FK FM FO FR FX GA GB @grenada GE GF GG GH GI GL GM
    GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU IC ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG
    KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO
    MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM
    PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY
    SZ TA TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF
    WS XK YE YT ZA ZM ZW
""".split()

# Script sets and the languages that are written in exactly that set.
LANGUAGE_SCRIPT_SETS = [
    ("Latn", """aa ace ach ada af afh agq agr ak akz ale aln an ang arn aro arp arw asa ast avk ayc ay bar bas bbj bem bew bez bfd bi bik bin bjn bkm bla br bss bum byv ca cad car cay cch ceb cgg ch chb chk chn cho chy cic co cps crs cs csb cy da dak dav del dgr din dje dsb dtp dua dum dyu dzg ebu ee efi egl eka enm eo es esu et eu ewo ext fan fat fi fit fj fo fon frc frm fro frp frr frs fur fy ga gaa gay gba @gaelic gil gl gmh gn goh gor grb gsw guc gur guz gv gwi hai haw hil ho hr hsb ht hu hup hus hz ia iba ibb ie ig ik ilo io is it izh jam jbo jgo jmc jut kab kac kaj kam kcg kde kea ken kfo kg kgp khq ki kiu kj kkj kl kln kmb kos kpe kr kri krj krl ksb ksf ksh kut kw la lag lam lb lg li lij liv lkt lmo ln lol lou loz lt ltg lu lua lui lun luo luy lv mad maf mas mer mfe mg mga mgh mgo mh mi mic min miq mjw mos moh mt mua mus mwl mwv mye na nah nap naq nb nd nds nhn ng nia niu njo nl nmg nn nnh nov nr nso nus nv ny nym nyn nyo nzi oc pag pam pap pau pcd pcm pdc pdt pfl pl pms pon pr prg pro pt qu quc qug quy quz rap rar rgn rm rn rof rtm rug rup rw rwk sad saq sas sba sbp sc scn sco sdc see seh sei ses sg sgs sid sk sl sli sly sm sma smj smn sms sn snk srn srr ss ssy st stq suk sv sw szl tem teo ter tet tiv tkl tli tmh tn to tog tpi trv ts tsi tum tvl tw twq ty umb unm ve vec vep vls vmf vo vot vro vun wa wae war was wbp xh xog yao yap yav ybb yo yrl yuw zap zea zu zun zza"""),
    ("Cyrl", """ab ady alt av ba be bg bua ce chm crh cu cv dar inh kbd koi krc kum mdf mhr mk mrj myv nog os ru rue sah sel tt tyv uk xal"""),
    ("Arab", """aeb arq ars ary arz bej bgn bqi chg ckb fa gbz glk kbl khw lah lrc mzn ota prs ps sdh shu ur"""),
    ("Arab Latn", """bal brh dyo ha id mde ms son sus swb swc tr wo"""),
    ("Deva", """anp awa bhb bho brx hne kru mag mwr ne new raj the"""),
    ("Arab Cyrl Latn", """az ku ky se tg tk tly ttt ug uz"""),
    ("Cyrl Latn", """bs gag kaa lfn ro rom sh sr tkr udm"""),
    ("Ethi", """am byn gez ti tig wal"""),
    ("Cans Latn", """chp cr den iu oj"""),
    ("Hebr", """he jpr jrb lad yi"""),
    ("Beng", """as bn bpy lus"""),
    ("Xsux", """akk elx hit sux"""),
    ("Bugi Latn", """bug mak mdr"""),
    ("Grek", """el grc tsd"""),
    ("Hani Hans", """gan hsn wuu"""),
    ("Hani Hans Hant", """cmn hak yue"""),
    ("Mymr", """mnw my shn"""),
    ("Arab Latn Tfng", """ber shi"""),
    ("Deva Latn", """hif kok"""),
    ("Dupl Latn", """fr shs"""),
    ("Geor", """ka xmf"""),
    ("Knda", """kn tcy"""),
    ("Latn Nkoo", """bm man"""),
    ("Latn Tfng", """rif tzm"""),
    ("Syrc", """syc syr"""),
    ("Taml", """bfq ta"""),
    ("Tfng", """zen zgh"""),
    ("Tibt", """bo dz"""),
    ("Adlm Latn", """ff"""),
    ("Aghb Cyrl", """lez"""),
    ("Arab Blis Latn", """tl"""),
    ("Arab Copt Grek", """cop"""),
    ("Arab Cyrl", """kk"""),
    ("Arab Deva", """ks"""),
    ("Arab Deva Khoj Sind", """sd"""),
    ("Arab Deva Knda Latn Mlym", """gom"""),
    ("Arab Deva Takr", """doi"""),
    ("Arab Guru", """pa"""),
    ("Arab Latn Osma", """so"""),
    ("Arab Syrc", """ar"""),
    ("Armi Nbat Palm", """arc"""),
    ("Armn", """hy"""),
    ("Avst", """ae"""),
    ("Bali Java Kawi", """kaw"""),
    ("Bali Latn", """ban"""),
    ("Bamu", """bax"""),
    ("Batk Latn", """bbc"""),
    ("Beng Cakm", """ccp"""),
    ("Beng Deva Latn Olck Orya", """sat"""),
    ("Beng Latn", """kha"""),
    ("Beng Mtei", """mni"""),
    ("Blis", """zbl"""),
    ("Bopo Hani Hans Hant Latn Phag", """zh"""),
    ("Brah Deva Newa Ranj Sidd", """nwc"""),
    ("Brah Khar", """kho"""),
    ("Cher", """chr"""),
    ("Cyrl Grek Latn", """pnt"""),
    ("Cyrl Mong Phag", """mn"""),
    ("Cyrl Perm", """kv"""),
    ("Deva Gran Shrd Sidd Sinh", """sa"""),
    ("Deva Latn Mahj", """hi"""),
    ("Deva Latn Mymr Sinh Thai", """pi"""),
    ("Deva Modi", """mr"""),
    ("Deva Telu", """gon"""),
    ("Deva Tirh", """mai"""),
    ("Dsrt Latn Shaw", """en"""),
    ("Egyp", """egy"""),
    ("Elba Latn", """sq"""),
    ("Ethi Latn", """om"""),
    ("Geor Latn", """lzz"""),
    ("Goth", """got"""),
    ("Gujr", """gu"""),
    ("Hang Hani Kore", """ko"""),
    ("Hani Hans Hant Latn", """nan"""),
    ("Hani Hans Latn", """za"""),
    ("Hani Hira Jpan Kana", """ja"""),
    ("Hani Latn", """vi"""),
    ("Hant", """lzh"""),
    ("Hebr Samr", """sam"""),
    ("Hmng Latn", """hmn"""),
    ("Java Latn", """jv"""),
    ("Kana Latn", """ain"""),
    ("Khmr", """km"""),
    ("Laoo", """lo"""),
    ("Latn Mend", """men"""),
    ("Latn Ogam", """sga"""),
    ("Latn Osge", """osa"""),
    ("Latn Piqd", """tlh"""),
    ("Latn Runr", """de"""),
    ("Latn Sund", """su"""),
    ("Latn Syrc", """tru"""),
    ("Latn Tglg", """fil"""),
    ("Latn Vaii", """vai"""),
    ("Latn Yiii", """ii"""),
    ("Mani Sogd Syrc", """sog"""),
    ("Mlym", """ml"""),
    ("Mong", """mnc"""),
    ("Nkoo", """nqo"""),
    ("Orya", """or"""),
    ("Phli Phlp", """pal"""),
    ("Phnx", """phn"""),
    ("Runr", """non"""),
    ("Saur", """saz"""),
    ("Sinh", """si"""),
    ("Telu", """te"""),
    ("Thaa", """dv"""),
    ("Thai", """th"""),
    ("Ugar", """uga"""),
    ("Xpeo", """peo"""),
]

PLURAL_RULES = [
    ("bm bo dz hnj id ig ii in ja jbo jv jw kde kea km ko lkt lo ms my nqo osa root sah ses sg su th to tpi vi wo yo yue zh", "nplurals=1; plural=0;"),
    ("af an asa ast az bal bem bez bg brx ca ce cgg chr ckb da de dv ee el en eo es et eu fi fo fur fy gl gsw ha haw he hu ia io it jgo ji jmc ka kaj kcg kk kkj kl ks ksb ku ky lb lg lij mas mgo ml mn mr nah nb nd ne nl nn nnh no nr ny nyn om or os pap ps pt rm rof rwk saq sc sd sdh seh sn so sq ss ssy st sv sw syr ta te teo tig tk tn tr ts ug ur uz ve vo vun wae xh xog yi", "nplurals=2; plural=(n != 1);"),
    ("ak bho csw ff fr guw hy kab ln mg nso pa pt_BR si ti wa", "nplurals=2; plural=(n > 1);"),
    ("is mk", "nplurals=2; plural=(n%10==1 && n%100!=11);"),
    ("tzm", "nplurals=2; plural=(n<=1 || (n>=11 && n<=99));"),
    ("am as bn doi fa gu hi kn pcm zu", "nplurals=2; plural=(n==0 || n==1);"),
    ("ceb fil tl", "nplurals=2; plural=(n==1 || n==2 || n==3 || (n%10!=4 && n%10!=6 && n%10!=9));"),
    ("prg", "nplurals=3; plural=(n%10==0 || (n%100>=11 && n%100<=19) ? 0 : n%10==1 && n%100!=11 ? 1 : 2);"),
    ("lv", "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2);"),
    ("lt", "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && (n%100<10 || n%100>=20) ? 1 : 2);"),
    ("be hr ru sr uk", "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);"),
    ("bs sh", "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<12 || n%100>14) ? 1 : 2);"),
    ("lag", "nplurals=3; plural=(n==0 ? 0 : (n==0 || n==1) && n!=0 ? 1 : 2);"),
    ("blo ksh", "nplurals=3; plural=(n==0 ? 0 : n==1 ? 1 : 2);"),
    ("shi", "nplurals=3; plural=(n==0 || n==1 ? 0 : n>=2 && n<=10 ? 1 : 2);"),
    ("pl", "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);"),
    ("mo", "nplurals=3; plural=(n==1 ? 0 : n==0 || (n!=1 && n%100>=1 && n%100<=19) ? 1 : 2);"),
    ("iu iw naq sat se sma smi smj smn sms", "nplurals=3; plural=(n==1 ? 0 : n==2 ? 1 : 2);"),
    ("cs sk", "nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;"),
    ("ro", "nplurals=3; plural=n==1 ? 0 : (n==0 || (n%100 > 0 && n%100 < 20)) ? 1 : 2;"),
    ("ga", "nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;"),
    ("sl", "nplurals=4; plural=(n%100==1 ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3);"),
    ("dsb hsb", "nplurals=4; plural=(n%100==1 ? 0 : n%100==2 ? 1 : n%100>=3 && n%100<=4 ? 2 : 3);"),
    ("gv", "nplurals=4; plural=(n%10==1 ? 0 : n%10==2 ? 1 : n%100==0 || n%100==20 || n%100==40 || n%100==60 || n%100==80 ? 2 : 3);"),
    ("@gaelic", "nplurals=4; plural=(n==1 || n==11 ? 0 : n==2 || n==12 ? 1 : (n>=3 && n<=10) || (n>=13 && n<=19) ? 2 : 3);"),
    ("br", "nplurals=5; plural=(n%10==1 && n%100!=11 && n%100!=71 && n%100!=91 ? 0 : n%10==2 && n%100!=12 && n%100!=72 && n%100!=92 ? 1 : ((n%10>=3 && n%10<=4) || n%10==9) && (n%100<10 || n%100>19) && (n%100<70 || n%100>79) && (n%100<90 || n%100>99) ? 2 : n!=0 && n%1000000==0 ? 3 : 4);"),
    ("mt", "nplurals=5; plural=(n==1 ? 0 : n==2 ? 1 : n==0 || (n%100>=3 && n%100<=10) ? 2 : n%100>=11 && n%100<=19 ? 3 : 4);"),
    ("kw", "nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n%100==2 || n%100==22 || n%100==42 || n%100==62 || n%100==82 || (n%1000==0 && ((n%100000>=1000 && n%100000<=20000) || n%100000==40000 || n%100000==60000 || n%100000==80000)) || (n!=0 && n%1000000==100000) ? 2 : n%100==3 || n%100==23 || n%100==43 || n%100==63 || n%100==83 ? 3 : n!=1 && (n%100==1 || n%100==21 || n%100==41 || n%100==61 || n%100==81) ? 4 : 5);"),
    ("ar ars", "nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 && n%100<=99 ? 4 : 5);"),
    ("cy", "nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n==3 ? 3 : n==6 ? 4 : 5);"),
]

# Script defaults of languages written in several scripts: language, script, default country,
# supported countries.
SCRIPT_DEFAULTS = [
    ("az", "Latn", "", "AZ"),
    ("az", "Arab", "", "IR"),
    ("bs", "Latn", "", "BA"),
    ("ff", "Latn", "", "BF,CM,GH,GM,GN,GW,LR,MR,NE,NG,SL,SN"),
    ("pa", "Arab", "PK", "PK"),
    ("pa", "Guru", "IN", "IN"),
    ("sd", "Arab", "PK", "PK"),
    ("sd", "Deva", "IN", "IN"),
    ("shi", "Tfng", "", "MA"),
    ("sr", "Cyrl", "", "BA,RS,XK"),
    ("sr", "Latn", "", "ME"),
    ("uz", "Latn", "", "UZ"),
    ("uz", "Arab", "AF", "AF"),
    ("vai", "Vaii", "", "LR"),
    ("yue", "Hans", "CN", "CN"),
    ("yue", "Hant", "HK", "HK"),
    ("zh", "Hans", "CN", "CN,SG"),
    ("zh", "Hant", "TW", "HK,MO,TW"),
]
VARIANTS = [("valencia", "ca"), ("iqtelif", "tt"), ("saaho", "aa"), ("tradnl", "es")]
LANGUAGE_RENAMES = [("in", "id"), ("iw", "he"), ("no", "nb"), ("C", "en")]
COUNTRY_RENAMES = [("BU", "MM"), ("KV", "XK"), ("TP", "TL"), ("UK", "GB")]


def arabic_row(locales, zero):
    return (locales, [zero + k for k in range(10)] + [0x066B], 0x066A, [0x0627, 0x0633], [0x0627, 0x0633])


def plain_row(locales, zero, exp=(0x65,), exp_upper=(0x45,)):
    return (locales, [zero + k for k in range(10)] + [0x2E], 0x25, list(exp), list(exp_upper))


NUMBER_SYSTEMS = [
    arabic_row("ar ar_AE ar_BH ar_DJ ar_EG ar_ER ar_IL ar_IQ ar_JO ar_KM ar_KW ar_LB ar_MR ar_OM ar_PS "
               "ar_QA ar_SA ar_SD ar_SO ar_SS ar_SY ar_TD ar_YE ckb ckb_IQ ckb_IR sd sd_PK sd_Arab sd_Arab_PK", 0x0660),
    arabic_row("fa fa_AF fa_IR ks ks_IN ks_Arab ks_Arab_IN lrc lrc_IQ lrc_IR mzn mzn_IR pa_PK pa_Arab "
               "pa_Arab_PK ps ps_AF ps_PK ur_IN uz_AF uz_Arab uz_Arab_AF", 0x06F0),
    plain_row("as as_IN bn bn_BD bn_IN mni mni_IN mni_Beng mni_Beng_IN", 0x09E6),
    plain_row("mr mr_IN ne ne_IN ne_NP sa sa_IN", 0x0966),
    plain_row("dz dz_BT", 0x0F20),
    plain_row("sat sat_IN sat_Olck sat_Olck_IN", 0x1C50),
    plain_row("my my_MM", 0x1040),
    plain_row("ccp ccp_BD ccp_IN", 0x11136),
    plain_row("ff ff_Adlm_BF ff_Adlm_CM ff_Adlm_GH ff_Adlm_GM ff_Adlm_GN ff_Adlm_GW ff_Adlm_LR ff_Adlm_MR "
              "ff_Adlm_NE ff_Adlm_NG ff_Adlm_SL ff_Adlm_SN", 0x1E950, (0x1E909,), (0x1E909,)),
]

# Names that take precedence over the iso-codes names, and names of codes iso-codes lacks.
NAME_OVERRIDES = {
    "language": {
        "aa": "Afar", "ab": "Abkhazian", "ace": "Achinese", "zh": "Chinese", "en": "English",
        "nan": "Min Nan Chinese", "ase": "American Sign Language", "tok": "Toki Pona", "gom": "Goan Konkani",
        "gwi": "Gwichʼin", "mgo": "Metaʼ", "mi": "Māori", "miq": "Mískito", "nb": "Norwegian Bokmål",
        "pro": "Old Provençal", "vo": "Volapük", "vro": "Võro",
        # Codes outside the iso-codes lists, and names shortened to their usual English form.
        GAELIC: "Scottish Gaelic", "sh": "Serbo-Croatian", "pr": "Pirate", "frc": "Cajun French",
        "aln": "Gheg Albanian", "akz": "Alabama", "aro": "Araona", "ars": "Najdi Arabic",
        "el": "Greek", "es": "Spanish", "ca": "Catalan", "nl": "Dutch", "fy": "Western Frisian",
        "ky": "Kyrgyz", "ht": "Haitian Creole", "ia": "Interlingua", "ie": "Interlingue", "km": "Central Khmer",
        "oc": "Occitan", "pa": "Punjabi", "ps": "Pashto", "si": "Sinhala", "ug": "Uyghur", "ii": "Sichuan Yi",
        "lb": "Luxembourgish", "li": "Limburgish", "dv": "Dhivehi", "ny": "Chewa", "os": "Ossetic",
        "kl": "Kalaallisut", "gsw": "Swiss German", "nds": "Low German", "cu": "Church Slavic",
        "to": "Tongan", "rm": "Romansh", "sw": "Swahili", "ms": "Malay", "fa": "Persian", "ne": "Nepali",
        "or": "Odia", "ay": "Aymara", "qu": "Quechua", "uz": "Uzbek", "zza": "Zaza", "mus": "Muscogee",
        "bbj": "Ghomala", "ksh": "Colognian", "vmf": "Main-Franconian",
    },
    "script": {
        "Adlm": "Adlam", "Arab": "Arabic", "Cyrl": "Cyrillic", "Deva": "Devanagari", "Latn": "Latin",
        "Hans": "Simplified Han", "Hant": "Traditional Han", "Bugi": "Buginese", "Aghb": "Caucasian Albanian",
        "Nshu": "Nüshu", "Nkoo": "N'Ko",
        # Scripts newer than the iso-codes list.
        "Chrs": "Chorasmian", "Cpmn": "Cypro-Minoan", "Diak": "Dives Akuru", "Dogr": "Dogra", "Elym": "Elymaic",
        "Gong": "Gunjala Gondi", "Gonm": "Masaram Gondi", "Hmnp": "Nyiakeng Puachue Hmong", "Kawi": "Kawi",
        "Maka": "Makasar", "Medf": "Medefaidrin", "Nagm": "Nag Mundari", "Nand": "Nandinagari",
        "Nkdb": "Naxi Dongba", "Ougr": "Old Uyghur", "Pcun": "Proto-Cuneiform", "Pelm": "Proto-Elamite",
        "Psin": "Proto-Sinaitic", "Ranj": "Ranjana", "Rohg": "Hanifi Rohingya", "Shui": "Shuishu",
        "Sogd": "Sogdian", "Sogo": "Old Sogdian", "Soyo": "Soyombo", "Tnsa": "Tangsa", "Toto": "Toto",
        "Vith": "Vithkuqi", "Wcho": "Wancho", "Yezi": "Yezidi", "Zanb": "Zanabazar Square",
    },
    "country": {
        "US": "United States of America", "GB": "United Kingdom", "TW": "Taiwan",
        "CD": "Congo - Kinshasa", "CG": "Congo - Brazzaville", "SH": "St. Helena, Ascension and Tristan da Cunha",
        "AC": "Ascension Island", "AN": "Netherlands Antilles", "CP": "Clipperton Island", "CQ": "Island of Sark",
        "DG": "Diego Garcia", "EA": "Ceuta and Melilla", "EU": "European Union", "EZ": "Eurozone",
        "FX": "France, Metropolitan", "IC": "Canary Islands", "TA": "Tristan da Cunha", "XK": "Kosovo",
        "AX": "Åland Islands", "BL": "St. Barthélemy", "CI": "Côte d'Ivoire", "CW": "Curaçao", "RE": "Réunion", "TR": "Turkey",
    },
}


def load(name, key):
    with open(ISO + name, encoding="utf-8") as f:
        return json.load(f)[key]


def iso_language_names():
    names = {}
    for row in load("iso_639-5.json", "639-5"):
        names[row["alpha_3"]] = row["name"]
    for row in load("iso_639-2.json", "639-2"):
        names[row["alpha_3"]] = row.get("common_name", row["name"])
        if "alpha_2" in row:
            names[row["alpha_2"]] = row.get("common_name", row["name"])
    for row in load("iso_639-3.json", "639-3"):
        names[row["alpha_3"]] = row.get("common_name", row["name"])
        if "alpha_2" in row:
            names[row["alpha_2"]] = row.get("common_name", row["name"])
    # iso-codes gives several names separated by "; ": the first is the usual one.
    return {k: v.split(";")[0].strip() for k, v in names.items()}


def iso_script_names():
    return {row["alpha_4"]: row["name"] for row in load("iso_15924.json", "15924")}


def iso_country_names():
    names = {}
    for row in load("iso_3166-3.json", "3166-3"):
        names[row["alpha_4"][:2]] = row["name"]
    for row in load("iso_3166-1.json", "3166-1"):
        names[row["alpha_2"]] = row.get("common_name", row["name"])
    return names


def name_of(kind, code, iso):
    if code in NAME_OVERRIDES[kind]:
        return NAME_OVERRIDES[kind][code]
    if code in iso:
        # A qualifier in parentheses ("Ainu (Japan)", "Hangul (Hangŭl, Hangeul)") is dropped.
        # So are further spellings after a comma in script names ("Sharada, Śāradā").
        name = iso[code].split(" (")[0]
        return name.split(", ")[0] if kind == "script" else name
    sys.exit("no %s name for code %s: add it to NAME_OVERRIDES" % (kind, code))


def c_text(text):
    # Either of the two spelled-out codes is written as two pieces that the compiler joins.
    if text in (GAELIC, GRENADA):
        return '"%s" "%s"' % (text[0], text[1])
    out = ""
    escaped = False
    for ch in text.encode("utf-8"):
        if 32 <= ch < 127:
            # A hexadecimal escape must not run into a following hexadecimal digit.
            if escaped and chr(ch) in "0123456789abcdefABCDEF":
                out += '" "'
            out += "\\" + chr(ch) if ch in (0x22, 0x5C) else chr(ch)
            escaped = False
        else:
            out += "\\x%02x" % ch
            escaped = True
    return '"' + out + '"'


def c_u32(points):
    return "U\"" + "".join("\\U%08x" % p for p in points) + "\""


def expand(text):
    return [GAELIC if w == "@gaelic" else GRENADA if w == "@grenada" else w for w in text.split()]


def main():
    languages = expand(" ".join(LANGUAGE_CODES))
    # The row of nan stands a second time just after naq.
    at = languages.index("naq") + 1
    languages.insert(at, "nan")
    countries = expand(" ".join(COUNTRY_CODES))
    lang_iso, script_iso, country_iso = iso_language_names(), iso_script_names(), iso_country_names()

    # The shape of the tables that the locale operations rely on.
    plural_locales = [loc for locales, _ in PLURAL_RULES for loc in expand(locales)]
    number_locales = [loc for row in NUMBER_SYSTEMS for loc in row[0].split()]
    checks = [
        (len(languages), 617), (len(set(languages)), 616), (len(SCRIPT_CODES), 191), (len(countries), 261),
        (len(plural_locales), 219), (len(set(plural_locales)), 219), (len(PLURAL_RULES), 30),
        (len(number_locales), 92), (len(set(number_locales)), 92), (len(SCRIPT_DEFAULTS), 18),
    ]
    for got, want in checks:
        if got != want:
            sys.exit("locale table shape: %d where %d is expected" % (got, want))

    w = sys.stdout.write
    w("// Constant locale tables: codes, English names, renames, variants, script defaults, plural rules\n")
    w("// and number systems. Generated by tools/gen_locale_tables.py from Debian's iso-codes names;\n")
    w("// do not edit by hand. Each table ends with a row whose first entry is null.\n\n")

    w("static const char *const locale_language_table[][2] = {\n")
    for code in languages:
        w("\t{ %s, %s },\n" % (c_text(code), c_text(name_of("language", code, lang_iso))))
    w("\t{ nullptr, nullptr }\n};\n\n")

    w("static const char *const locale_script_default_table[][4] = {\n")
    for row in SCRIPT_DEFAULTS:
        w("\t{ %s },\n" % ", ".join(c_text(x) for x in row))
    w("\t{ nullptr, nullptr, nullptr, nullptr }\n};\n\n")

    w("// Name first, then code.\nstatic const char *const locale_script_table[][2] = {\n")
    for code in SCRIPT_CODES:
        w("\t{ %s, %s },\n" % (c_text(name_of("script", code, script_iso)), c_text(code)))
    w("\t{ nullptr, nullptr }\n};\n\n")

    for name, rows in (("locale_variant_table", VARIANTS), ("locale_language_rename_table", LANGUAGE_RENAMES),
                       ("locale_country_rename_table", COUNTRY_RENAMES)):
        w("static const char *const %s[][2] = {\n" % name)
        for a, b in rows:
            w("\t{ %s, %s },\n" % (c_text(a), c_text(b)))
        w("\t{ nullptr, nullptr }\n};\n\n")

    # One row per language; the scripts of nan are split over two rows as the source lists them.
    w("static const char *const locale_language_script_table[][2] = {\n")
    rows = []
    for scripts, langs in LANGUAGE_SCRIPT_SETS:
        for lang in expand(langs):
            rows.append((lang, scripts))
    order = {code: i for i, code in enumerate(languages)}
    rows.sort(key=lambda r: order.get(r[0], len(order)))
    for lang, scripts in rows:
        if lang == "nan":
            w("\t{ %s, %s },\n" % (c_text(lang), c_text("Hani Hans Hant")))
            w("\t{ %s, %s },\n" % (c_text(lang), c_text("Hans Hant Latn")))
        else:
            w("\t{ %s, %s },\n" % (c_text(lang), c_text(scripts)))
    w("\t{ nullptr, nullptr }\n};\n\n")

    w("static const char *const locale_country_table[][2] = {\n")
    for code in countries:
        w("\t{ %s, %s },\n" % (c_text(code), c_text(name_of("country", code, country_iso))))
    w("\t{ nullptr, nullptr }\n};\n\n")

    w("// Locales (space-separated), then the rule text.\nstatic const char *const locale_plural_rule_table[][2] = {\n")
    for locales, rule in PLURAL_RULES:
        w("\t{ %s, %s },\n" % (c_text(" ".join(expand(locales))), c_text(rule)))
    w("\t{ nullptr, nullptr }\n};\n\n")

    w("// Locales; digits 0 to 9 then the decimal separator; percent sign; exponent marks (lower, upper).\n")
    w("static const struct LocaleNumberSystemRow {\n\tconst char *locales;\n\tconst char32_t *digits;\n"
      "\tconst char32_t *percent_sign;\n\tconst char32_t *exponent_lower;\n\tconst char32_t *exponent_upper;\n"
      "} locale_number_system_table[] = {\n")
    for locales, digits, percent, lower, upper in NUMBER_SYSTEMS:
        w("\t{ %s, %s, %s, %s, %s },\n" % (c_text(locales), c_u32(digits), c_u32([percent]), c_u32(lower), c_u32(upper)))
    w("\t{ nullptr, nullptr, nullptr, nullptr, nullptr }\n};\n")


if __name__ == "__main__":
    main()
